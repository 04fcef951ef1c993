// Shared libraries a program opens when it first needs one rather than at
// every start (the terminal's, libarchive and zlib, libsystemd): a start
// that loads a library it does not use pays for mapping and relocating it
// and all it brings. Each is opened by the loader's search for its file
// name and stays open; its calls are found by name.
#pragma once

#include <dlfcn.h>

namespace platform::host {

// The library `file` (a name such as "libz.so.1"), opened; nullptr when it
// is not installed.
inline void* OpenLibrary(const char* file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

// The call `name` of `library` into *call; false when the library lacks it.
template <typename Call>
bool FindCall(void* library, const char* name, Call* call) {
  *call = reinterpret_cast<Call>(dlsym(library, name));
  return *call != nullptr;
}

}  // namespace platform::host
