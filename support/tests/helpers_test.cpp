// Spaces and FileExists.
#include <sys/stat.h>

#include <cerrno>

#include "platform/host/host.h"
#include "platform/dos/tests/dos_fixture.h"
#include "support/helpers.h"

namespace {

// A negative count gives an empty string, and 1000 is cut to 255, the same limit the error texts
// have.
TEST(Helpers, SpacesAreCutTo255) {
  EXPECT_EQ(support::Spaces(-5), "");
  EXPECT_EQ(support::Spaces(0), "");
  EXPECT_EQ(support::Spaces(3), "   ");
  EXPECT_EQ(support::Spaces(255), std::string(255, ' '));
  EXPECT_EQ(support::Spaces(1000), std::string(255, ' '));
}

class Exists : public ScratchDrive {};

// FileExists answers by opening the file, so whatever prevents the opening makes the answer false.
TEST_F(Exists, OnlyAFileThatOpensForReadingAndWriting) {
  Put("wyn.x01", "C:\\WYN");
  Put("locked.dbf");
  // With read permission alone the file cannot be opened for writing, so it must count as absent.
  fs::permissions(root_ / "locked.dbf", fs::perms::owner_read);
  fs::create_directory(root_ / "dir");
  int closes = 0;
  // The closes of files (the directories a name is found in come and go as well).
  platform::host::ScopedHostCall count(&platform::host::HostCalls::close, [&](int fd) {
    // The descriptor is examined before the real close, after which it no longer names the file.
    struct ::stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) ++closes;
    return platform::host::RealHost().close(fd);
  });
  EXPECT_TRUE(support::FileExists("WYN.X01"));
  EXPECT_EQ(closes, 1);  // opened and closed again at once
  for (const char* name :
       {"NOSUCH.X01", "NODIR\\WYN.X01", "Q:\\WYN.X01", "LOCKED.DBF", "DIR", ""}) {
    EXPECT_FALSE(support::FileExists(name)) << name;
  }
  platform::host::FailingHostCall no_handles(&platform::host::HostCalls::openat, 1, EMFILE);
  EXPECT_FALSE(support::FileExists("WYN.X01"));
  // Still 1: neither the names refused above nor the failed openat led to another regular file
  // being closed.
  EXPECT_EQ(closes, 1);
}

}  // namespace
