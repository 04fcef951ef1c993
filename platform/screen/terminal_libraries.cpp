// The terminal's libraries, loaded at first need (terminal_libraries.h).
#include "platform/screen/terminal_libraries.h"

#include <dlfcn.h>

namespace terminal::libraries {
namespace {

// Every call found, or false.
template <typename Call>
bool Find(void* library, const char* name, Call* call) {
  *call = reinterpret_cast<Call>(dlsym(library, name));
  return *call != nullptr;
}

const Termkey* OpenTermkey() {
  void* library = dlopen(kTermkeyName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto* calls = new Termkey;
  if (Find(library, "termkey_new", &calls->make) &&
      Find(library, "termkey_new_abstract", &calls->make_abstract) &&
      Find(library, "termkey_destroy", &calls->destroy) &&
      Find(library, "termkey_start", &calls->start) &&
      Find(library, "termkey_stop", &calls->stop) &&
      Find(library, "termkey_get_canonflags", &calls->get_canonflags) &&
      Find(library, "termkey_set_canonflags", &calls->set_canonflags) &&
      Find(library, "termkey_get_waittime", &calls->get_waittime) &&
      Find(library, "termkey_set_waittime", &calls->set_waittime) &&
      Find(library, "termkey_getkey", &calls->getkey) &&
      Find(library, "termkey_getkey_force", &calls->getkey_force) &&
      Find(library, "termkey_advisereadable", &calls->advisereadable) &&
      Find(library, "termkey_push_bytes", &calls->push_bytes))
    return calls;
  delete calls;
  return nullptr;
}

const Terminfo* OpenTerminfo() {
  void* library = dlopen(kTerminfoName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto* calls = new Terminfo;
  if (Find(library, "setupterm", &calls->setup) &&
      Find(library, "set_curterm", &calls->set_current) &&
      Find(library, "del_curterm", &calls->free_description) &&
      Find(library, "tigetstr", &calls->get_string) &&
      Find(library, "tigetnum", &calls->get_number) && Find(library, "tiparm", &calls->fill) &&
      Find(library, "tputs", &calls->put))
    return calls;
  delete calls;
  return nullptr;
}

}  // namespace

const Termkey* LoadTermkey() {
  static const Termkey* const calls = OpenTermkey();
  return calls;
}

const Terminfo* LoadTerminfo() {
  static const Terminfo* const calls = OpenTerminfo();
  return calls;
}

}  // namespace terminal::libraries
