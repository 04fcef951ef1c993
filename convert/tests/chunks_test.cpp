// How a table's records are cut into chunks for the workers.
#include <cstdint>

#include <gtest/gtest.h>

#include "convert/chunks.h"

namespace {

TEST(Chunks, ASmallTablesChunksAreEvenedOutAndNoneIsLargerThanTheMost) {
  struct Case {
    std::int32_t total, most;
    int threads;
    std::int32_t size;
  };
  const Case cases[] = {
      {50000, 8192, 3, 5556},      // seven chunks in three rounds become nine
      {5000, 2048, 3, 1667},       // three chunks, one each
      {8192 * 3, 8192, 3, 8192},   // already even
      {1, 8192, 3, 1},
      {7, 8192, 3, 3},             // fewer records than workers: three chunks
      {50000, 8192, 0, 8192},      // no workers: the chunks are the run's thread's
      {8192 * 25, 8192, 3, 8192},  // more than eight chunks a worker: as they are
      {8192 * 24 + 1, 8192, 3, 8192},
  };
  for (const Case& c : cases) {
    const std::int32_t size = convert::EvenChunkSize(c.total, c.most, c.threads);
    EXPECT_EQ(size, c.size) << c.total << " records on " << c.threads;
    EXPECT_LE(size, c.most);
    if (c.threads > 0) {  // in no more rounds of the workers than before
      const std::int32_t before = ((c.total - 1) / c.most) / c.threads + 1;
      EXPECT_LE(((c.total - 1) / size) / c.threads + 1, before) << c.total;
    }
  }
}

}  // namespace
