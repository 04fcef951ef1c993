/*
 * Opens libarchive at run time and looks up the calls the extractor needs, collecting them in one
 * table of function pointers. The first request does the work, and its result, a table or nullptr,
 * serves the rest of the run.
 */
#include "unzip/archive_library.h"

#include "platform/host/loaded_library.h"

namespace unzip {
namespace {

using platform::host::FindCall;

ArchiveLibrary* Load() {
  void* library = platform::host::OpenLibrary(kArchiveLibraryName);
  if (library == nullptr) return nullptr;
  auto* calls = new ArchiveLibrary;
  // All or nothing: the first call not found ends the chain and the table is deleted, so a caller
  // never gets one with null pointers.
  if (FindCall(library, "archive_read_new", &calls->read_new) &&
      FindCall(library, "archive_read_support_format_zip_streamable",
               &calls->support_format_zip_streamable) &&
      FindCall(library, "archive_read_open", &calls->read_open) &&
      FindCall(library, "archive_read_next_header", &calls->read_next_header) &&
      FindCall(library, "archive_read_data_block", &calls->read_data_block) &&
      FindCall(library, "archive_error_string", &calls->error_string) &&
      FindCall(library, "archive_set_error", &calls->set_error) &&
      FindCall(library, "archive_read_free", &calls->read_free))
    return calls;
  delete calls;
  return nullptr;
}

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary() {
  // A failed load is remembered too and is not tried again.
  static const ArchiveLibrary* const calls = Load();  // never unloaded: exit steps may follow
  return calls;
}

}  // namespace unzip
