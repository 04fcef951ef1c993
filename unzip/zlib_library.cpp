/*
 * Resolves zlib's functions at run time into one table, built on the first request and shared by
 * later callers.
 */
#include "unzip/zlib_library.h"

#include "platform/host/loaded_library.h"

namespace unzip {
namespace {

using platform::host::FindCall;

ZlibLibrary* Load() {
  void* library = platform::host::OpenLibrary(kZlibLibraryName);
  if (library == nullptr) return nullptr;
  auto* calls = new ZlibLibrary;
  // One missing symbol rejects the whole table, so a non-null result has every pointer set.
  if (FindCall(library, "crc32", &calls->checksum) &&
      FindCall(library, "inflateInit2_", &calls->inflate_start) &&
      FindCall(library, "inflate", &calls->inflate_step) &&
      FindCall(library, "inflateEnd", &calls->inflate_end))
    return calls;
  delete calls;
  return nullptr;
}

}  // namespace

const ZlibLibrary* LoadZlibLibrary() {
  // A failed load is kept too: later calls return nullptr without retrying.
  static const ZlibLibrary* const calls = Load();  // never unloaded: exit steps may follow
  return calls;
}

}  // namespace unzip
