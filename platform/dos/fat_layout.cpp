// The boot sector of a FAT volume: reading and checking its parameter
// block, and writing the one of a blank diskette. Dates as entries keep them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/fat_bytes.h"
#include "platform/dos/fat_volume.h"
#include "platform/host/host.h"

namespace fat {
namespace {

Status Damaged(std::string problem) { return Status{Error::kDamaged, 0, std::move(problem)}; }

// Builds the digits from the last one forward by inserting at the front; the do-while gives zero a
// digit too. Results are padded to two digits, so 5 gives "05h" and 0xF7 gives "F7h".
std::string Hex(unsigned value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text + "h";
}

// Clearing the lowest set bit leaves nothing only for a power of two: 8 & 7 is 0, while 6 & 5 is
// 4. Zero is refused on its own, because the bit test alone would let it through.
bool PowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The standard diskettes, all with 512-byte sectors, 1 reserved sector and 2 FATs.
struct DisketteRow {
  Diskette kind;
  std::uint16_t total_sectors;
  std::uint8_t sectors_per_cluster;
  std::uint16_t root_entries;
  std::uint16_t sectors_per_fat;
  std::uint8_t media;
  std::uint16_t sectors_per_track;
};
// Each row must satisfy ReadLayout, so the FAT size has to cover the clusters that the other
// columns leave. For k1440K the data begins at sector 1 + 2 * 9 + 14 = 33, which leaves 2847
// clusters.
constexpr DisketteRow kDiskettes[] = {
    {Diskette::k360K, 720, 2, 112, 2, 0xFD, 9},
    {Diskette::k720K, 1440, 2, 112, 3, 0xF9, 9},
    {Diskette::k1200K, 2400, 1, 224, 7, 0xF9, 15},
    {Diskette::k1440K, 2880, 1, 224, 9, 0xF0, 18},
    {Diskette::k2880K, 5760, 2, 240, 9, 0xF0, 36},
};

Status HostFailure(const std::string& what, int error) {
  return Status{Error::kHost, error, what + ": " + std::strerror(error)};
}

}  // namespace

// Packs a date as 7 bits of years since 1980, 4 of month and 5 of day, and a time as 5 bits of
// hour, 6 of minute and 5 of two-second steps. 2024-03-15 13:45:30 gives 0x586F and 0x6DAF. Month,
// day and the time fields are not checked, so the caller must pass them in range.
Stamp StampOf(int year, int month, int day, int hour, int minute, int second) {
  // Years before 1980 cannot be stored, so the whole stamp becomes midnight of 1 January 1980.
  // Past 2107 (127 years, all 7 bits set) only the year is clamped, and month, day and time stay.
  if (year < 1980) return Stamp{static_cast<std::uint16_t>((1 << 5) | 1), 0};
  if (year > 2107) year = 2107;
  return Stamp{static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day),
               static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

// Local time, since dos::GetDate and dos::GetTime read the host's local clock. GetTime caps a leap
// second at 59, which keeps the two-second field at 29 or below.
Stamp Now() {
  const dos::Date date = dos::GetDate();
  const dos::Time time = dos::GetTime();
  return StampOf(date.year, date.month, date.day, time.hour, time.minute, time.second);
}

// Fills a local Layout and copies it to *out only after the last check, so a refused volume leaves
// *out empty. The later checks divide and subtract with fields that the earlier ones have bounded,
// so their order matters.
Status ReadLayout(const std::uint8_t* boot, std::size_t boot_size, std::uint64_t image_size,
                  Layout* out) {
  *out = Layout{};
  if (boot_size < 512 || image_size < 512) return Damaged("too short to hold a boot sector");
  Layout layout;
  layout.bytes_per_sector = Get16(boot + 0x0B);
  layout.sectors_per_cluster = boot[0x0D];
  layout.reserved_sectors = Get16(boot + 0x0E);
  layout.fats = boot[0x10];
  layout.root_entries = Get16(boot + 0x11);
  layout.total_sectors = Get16(boot + 0x13);
  // The 16-bit count is zero when the volume has too many sectors for it; the 32-bit field then
  // holds the number.
  if (layout.total_sectors == 0) layout.total_sectors = Get32(boot + 0x20);
  layout.media = boot[0x15];
  layout.sectors_per_fat = Get16(boot + 0x16);
  const std::uint32_t bps = layout.bytes_per_sector;
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096)
    return Damaged("the boot sector gives " + std::to_string(bps) +
                   " bytes per sector (512, 1024, 2048 or 4096 expected): no FAT volume");
  if (!PowerOfTwo(layout.sectors_per_cluster) || layout.sectors_per_cluster > 128)
    return Damaged("the boot sector gives " + std::to_string(layout.sectors_per_cluster) +
                   " sectors per cluster (a power of two up to 128 expected)");
  if (layout.reserved_sectors == 0) return Damaged("the boot sector gives no reserved sector");
  if (layout.fats == 0 || layout.fats > 4)
    return Damaged("the boot sector gives " + std::to_string(layout.fats) + " FATs");
  // FAT32 keeps its root in clusters and its FAT size further on.
  if (layout.root_entries == 0 && layout.sectors_per_fat == 0)
    return Damaged("a FAT32 volume, which is not read here");
  if (layout.root_entries == 0) return Damaged("the boot sector gives no root directory");
  if (layout.sectors_per_fat == 0) return Damaged("the boot sector gives FATs of no sectors");
  if (layout.total_sectors == 0) return Damaged("the boot sector gives no sectors");
  if (layout.media != 0xF0 && layout.media < 0xF8)
    return Damaged("the media descriptor " + Hex(layout.media) + " is none of DOS's");
  // Computed in 64 bits, so that damaged fields cannot wrap around and pass the comparisons below.
  const std::uint64_t root_sector =
      layout.reserved_sectors + std::uint64_t{layout.fats} * layout.sectors_per_fat;
  // Root entries take 32 bytes each, rounded up to whole sectors: 112 entries are 3584 bytes, or 7
  // sectors of 512.
  const std::uint64_t root_sectors = (std::uint64_t{layout.root_entries} * 32 + bps - 1) / bps;
  const std::uint64_t data_sector = root_sector + root_sectors;
  // At least one sector must remain after the root directory; this also keeps the subtraction that
  // yields the cluster count from going below zero.
  if (data_sector >= layout.total_sectors)
    return Damaged("the FATs and the root directory take " + std::to_string(data_sector) +
                   " of the volume's " + std::to_string(layout.total_sectors) + " sectors");
  // An image longer than its volume is accepted, and the surplus is ignored; only a shorter one is
  // refused.
  if (std::uint64_t{layout.total_sectors} * bps > image_size)
    return Damaged("the volume has " + std::to_string(layout.total_sectors) + " sectors of " +
                   std::to_string(bps) + " bytes, but the image holds only " +
                   std::to_string(image_size) + " bytes");
  layout.root_sector = static_cast<std::uint32_t>(root_sector);
  layout.data_sector = static_cast<std::uint32_t>(data_sector);
  // Rounds down, so sectors at the end that do not fill a cluster belong to none. A 360K diskette
  // has (720 - 12) / 2 = 354 clusters.
  layout.clusters = static_cast<std::uint32_t>((layout.total_sectors - data_sector) /
                                               layout.sectors_per_cluster);
  if (layout.clusters == 0) return Damaged("the volume has no data clusters");
  // With at most 65524 clusters the highest cluster number is 65525 (0xFFF5), which stays below
  // the bad-cluster and end marks of a 16-bit FAT and fits the std::uint16_t used for cluster
  // numbers.
  if (layout.clusters >= 65525)
    return Damaged("a FAT32 volume (" + std::to_string(layout.clusters) +
                   " clusters), which is not read here");
  // The cluster count alone decides the width of a FAT entry; the type text in the boot sector is
  // not consulted. At 4084 clusters the highest number is 0xFF5, still below the 12-bit marks.
  layout.fat_bits = layout.clusters < 4085 ? 12 : 16;
  // Cluster numbers begin at 2, so the FAT has two entries more than there are clusters. For 2847
  // clusters, 2849 entries of 12 bits need 4274 bytes, and nine sectors offer 4608. Passing this
  // check is what lets Volume index its FAT by any valid cluster without a further bound.
  const std::uint64_t entries = std::uint64_t{layout.clusters} + 2;
  const std::uint64_t needed = layout.fat_bits == 12 ? (entries * 3 + 1) / 2 : entries * 2;
  if (needed > std::uint64_t{layout.sectors_per_fat} * bps)
    return Damaged("its FAT of " + std::to_string(layout.sectors_per_fat) +
                   " sectors is too short for " + std::to_string(layout.clusters) + " clusters");
  *out = layout;
  return Status{};
}

// Builds the whole image in memory, then publishes it through a work file beside the target. A
// kind with no row in the table gets the first one, 360K.
Status MakeBlankImage(const std::string& host_path, Diskette kind) {
  const DisketteRow* row = &kDiskettes[0];
  for (const DisketteRow& one : kDiskettes) {
    if (one.kind == kind) row = &one;
  }
  // Zero-filled, which already makes the root directory empty and each data cluster free; only the
  // boot sector and the start of both FATs need bytes of their own.
  std::vector<std::uint8_t> image(std::size_t{row->total_sectors} * 512, 0);
  std::uint8_t* boot = image.data();
  const std::uint8_t jump[] = {0xEB, 0x3C, 0x90};
  std::memcpy(boot, jump, sizeof jump);
  std::memcpy(boot + 3, "MSDOS5.0", 8);
  Put16(boot + 0x0B, 512);
  boot[0x0D] = row->sectors_per_cluster;
  Put16(boot + 0x0E, 1);
  boot[0x10] = 2;
  Put16(boot + 0x11, row->root_entries);
  Put16(boot + 0x13, row->total_sectors);
  boot[0x15] = row->media;
  Put16(boot + 0x16, row->sectors_per_fat);
  Put16(boot + 0x18, row->sectors_per_track);
  Put16(boot + 0x1A, 2);
  boot[0x24] = 0x00;
  boot[0x26] = 0x29;
  struct ::timespec now {};
  (void)platform::host::Host().clock_gettime(CLOCK_REALTIME, &now);
  // The clock supplies the serial number, so that diskettes made at different moments tend to
  // differ. A failed clock call leaves `now` zero, and the serial with it.
  Put32(boot + 0x27, static_cast<std::uint32_t>(now.tv_sec ^ (now.tv_nsec << 4)));
  std::memcpy(boot + 0x2B, "NO NAME    ", 11);
  std::memcpy(boot + 0x36, "FAT12   ", 8);
  // Not a system diskette: started from, it waits.
  const std::uint8_t halt[] = {0xFA, 0xF4, 0xEB, 0xFD};
  std::memcpy(boot + 0x3E, halt, sizeof halt);
  boot[0x1FE] = 0x55;
  boot[0x1FF] = 0xAA;
  for (int copy = 0; copy < 2; ++copy) {
    // The first FAT follows the one reserved sector and the second follows the first: with 9
    // sectors per FAT they start at bytes 512 and 5120. The three bytes set here are the 12-bit
    // entries 0 and 1, the first byte repeating the media descriptor as Volume::Load requires.
    std::uint8_t* fat = image.data() + 512 * (1 + copy * row->sectors_per_fat);
    fat[0] = row->media;
    fat[1] = 0xFF;
    fat[2] = 0xFF;
  }

  // Written whole under a work name, then linked to its name: the name
  // never shows a part of an image, and an existing file is never touched.
  const std::size_t slash = host_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : host_path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  // The work file lies in the target's own directory, since a hard link cannot cross file systems.
  // "a/b.img" gives "a/.b.img.new", and a bare "b.img" gives "./.b.img.new".
  const std::string work = dir + (slash == std::string::npos ? "/" : "") + "." + base + ".new";
  struct ::stat info {};
  // An early answer that spares the writing; the link made later is what decides when a file
  // appears in the meantime. lstat makes a dangling link count as existing too.
  if (platform::host::Host().lstat(host_path.c_str(), &info) == 0)
    return Status{Error::kExists, 0, host_path + " exists"};
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    // O_EXCL refuses a file already under the work name. That one is unlinked and the creation
    // tried once more; a second failure ends the call.
    fd = platform::host::Host().open(work.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST && attempt == 0) (void)platform::host::Host().unlink(work.c_str());
    else if (fd < 0) return HostFailure("cannot make " + work, errno);
  }
  std::size_t written = 0;
  while (written < image.size()) {
    const ssize_t put = platform::host::Host().pwrite(fd, image.data() + written, image.size() - written,
                                            static_cast<off_t>(written));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int error = put < 0 ? errno : EIO;
      platform::host::Host().close(fd);
      (void)platform::host::Host().unlink(work.c_str());
      return HostFailure("cannot write " + work, error);
    }
    written += static_cast<std::size_t>(put);
  }
  int error = platform::host::Host().fsync(fd) == 0 ? 0 : errno;
  platform::host::Host().close(fd);
  // Linked only after fsync succeeded, so the final name never stands for data the host failed to
  // store. Unlike a rename, linkat fails with EEXIST instead of replacing a file.
  if (error == 0 && platform::host::Host().linkat(AT_FDCWD, work.c_str(), AT_FDCWD, host_path.c_str(), 0) != 0)
    error = errno;
  (void)platform::host::Host().unlink(work.c_str());
  if (error == EEXIST) return Status{Error::kExists, 0, host_path + " exists"};
  if (error != 0) return HostFailure("cannot make " + host_path, error);
  // The new name itself is committed through its directory. A directory that cannot be opened is
  // passed over, but a failed fsync is reported, although the image already stands under its name.
  const int dir_fd = platform::host::Host().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir_fd >= 0) {
    error = platform::host::Host().fsync(dir_fd) == 0 ? 0 : errno;
    platform::host::Host().close(dir_fd);
    if (error != 0) return HostFailure("cannot commit " + dir, error);
  }
  return Status{};
}

}  // namespace fat
