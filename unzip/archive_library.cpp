#include "unzip/archive_library.h"

#include <dlfcn.h>

namespace unzip {
namespace {

template <typename Call>
bool Find(void* library, const char* name, Call* call) {
  *call = reinterpret_cast<Call>(dlsym(library, name));
  return *call != nullptr;
}

ArchiveLibrary* Load() {
  void* library = dlopen(kArchiveLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto* calls = new ArchiveLibrary;
  if (Find(library, "archive_read_new", &calls->read_new) &&
      Find(library, "archive_read_support_format_zip_streamable",
           &calls->support_format_zip_streamable) &&
      Find(library, "archive_read_open", &calls->read_open) &&
      Find(library, "archive_read_next_header", &calls->read_next_header) &&
      Find(library, "archive_read_data_block", &calls->read_data_block) &&
      Find(library, "archive_error_string", &calls->error_string) &&
      Find(library, "archive_set_error", &calls->set_error) &&
      Find(library, "archive_read_free", &calls->read_free))
    return calls;
  delete calls;
  return nullptr;
}

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary() {
  static const ArchiveLibrary* const calls = Load();  // never unloaded: exit steps may follow
  return calls;
}

}  // namespace unzip
