// libFuzzer target over FAT volumes: each input is an image, opened, walked
// (every directory listed, every file read) and changed (a file written
// and replaced, a directory made, entries renamed and deleted). Whatever
// the image holds, nothing crashes or hangs, and nothing is written
// outside it: the image keeps its size and its folder holds only it.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/dos/fat_volume.h"
#include "platform/host/host.h"

namespace {

const std::string& Folder() {
  // Never destroyed: the exit handler still needs it.
  static const auto* folder = new std::string([] {
    char pattern[] = "/tmp/fat_fuzz_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) abort();
    std::atexit([] {
      std::remove((Folder() + "/F.IMG").c_str());
      std::remove(Folder().c_str());
    });
    return std::string(dir);
  }());
  return *folder;
}

int budget = 0;  // entries and reads left for this input, so no walk runs long

void Walk(fat::Volume& volume, const fat::Path& dir, int depth) {
  std::vector<fat::Entry> entries;
  if (depth > 6 || !volume.List(dir, &entries).ok()) return;
  for (const fat::Entry& entry : entries) {
    if (--budget < 0) return;
    fat::Path path = dir;
    path.push_back(entry.name);
    if (entry.directory()) {
      Walk(volume, path, depth + 1);
      continue;
    }
    std::unique_ptr<fat::File> file;
    if (!volume.OpenFile(path, false, &file).ok()) continue;
    char buffer[4096];
    std::uint32_t done = 0;
    for (std::uint64_t at = 0; at < file->Size() && at < 65536; at += sizeof buffer) {
      if (!file->Read(at, buffer, sizeof buffer, &done).ok() || done == 0) break;
    }
  }
}

std::uint64_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The folder holds the image alone: a working copy never stays behind.
void CheckFolder() {
  DIR* dir = opendir(Folder().c_str());
  if (dir == nullptr) abort();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "F.IMG") abort();
  }
  closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Commits cost the disk and prove nothing here.
  static platform::host::ScopedHostCall no_sync(&platform::host::HostCalls::fsync, [](int) { return 0; });
  const std::string image = Folder() + "/F.IMG";
  if (FILE* out = std::fopen(image.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  std::unique_ptr<fat::Volume> volume;
  if (!fat::Volume::Open(image, &volume).ok()) return 0;
  budget = 512;
  Walk(*volume, {}, 0);
  std::uint64_t free = 0;
  (void)volume->FreeBytes(&free);
  (void)volume->Label();

  const std::string bytes(3000, 'x');
  for (const char* name : {"NEW.TXT", "SUB"}) {
    std::unique_ptr<fat::File> file;
    if (volume->CreateFile({name}, false, &file).ok()) {
      std::uint32_t done = 0;
      (void)file->Write(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
      (void)file->Write(10000, "end", 3, &done);
      (void)file->Close();
    }
  }
  (void)volume->MakeDirectory({"MADE"});
  (void)volume->Rename({"NEW.TXT"}, {"MADE", "MOVED.TXT"});
  std::vector<fat::Entry> entries;
  if (volume->List({}, &entries).ok()) {
    int left = 8;
    for (const fat::Entry& entry : entries) {
      if (--left < 0) break;
      if (entry.directory()) (void)volume->RemoveDirectory({entry.name});
      else if (left % 2 == 0) (void)volume->Delete({entry.name});
      else (void)volume->Rename({entry.name}, {"RENAMED"});
    }
  }
  budget = 512;
  Walk(*volume, {}, 0);
  volume.reset();
  if (SizeOf(image) != size) abort();
  CheckFolder();
  return 0;
}
