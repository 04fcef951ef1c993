// Whether a stored amount has more decimals than the new field keeps: the
// shapes stored texts come in.
#include <gtest/gtest.h>

#include "convert/amount_rounding.h"

namespace {

TEST(AmountRounding, MoreDecimalsThanTheFieldKeeps) {
  const struct {
    const char* stored;
    bool more;
  } cases[] = {
      {"      12.50", false}, {"     12.345", true},  {"    12.3400", false}, {"   12.34001", true},
      {"  12.345   ", true},  {"      12   ", false}, {"         12", false}, {"        12.", false},
      {"       .125", true},  {"       .120", false}, {"   1.5e-3  ", false}, {"  1.2345e2 ", false},
      {"  12.3 4   ", false}, {"           ", false}, {"    -0.005 ", true},  {"12.34.5    ", false},
      {"", false},           {".", false},           {"0.001", true},        {"0.00", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(convert::HasMoreDecimals(c.stored, 2), c.more) << '"' << c.stored << '"';
  EXPECT_TRUE(convert::HasMoreDecimals("1.5", 0));
  EXPECT_FALSE(convert::HasMoreDecimals("1.0", 0));
}

}  // namespace
