// The terminal's libraries, loaded at first need (terminal_libraries.h).
#include "platform/screen/terminal_libraries.h"

#include "platform/host/loaded_library.h"

namespace terminal::libraries {
namespace {

using platform::host::FindCall;

// Turns each library into a table of function pointers that is either complete or absent. A loader
// opens the library and looks up its calls by name into a new table; the public functions keep the
// outcome for the whole process. Callers test one pointer for null, not each entry.
const Termkey* OpenTermkey() {
  void* library = platform::host::OpenLibrary(kTermkeyName);
  if (library == nullptr) return nullptr;
  auto* calls = new Termkey;
  if (FindCall(library, "termkey_new", &calls->make) &&
      FindCall(library, "termkey_new_abstract", &calls->make_abstract) &&
      FindCall(library, "termkey_destroy", &calls->destroy) &&
      FindCall(library, "termkey_start", &calls->start) &&
      FindCall(library, "termkey_stop", &calls->stop) &&
      FindCall(library, "termkey_get_canonflags", &calls->get_canonflags) &&
      FindCall(library, "termkey_set_canonflags", &calls->set_canonflags) &&
      FindCall(library, "termkey_get_waittime", &calls->get_waittime) &&
      FindCall(library, "termkey_set_waittime", &calls->set_waittime) &&
      FindCall(library, "termkey_getkey", &calls->getkey) &&
      FindCall(library, "termkey_getkey_force", &calls->getkey_force) &&
      FindCall(library, "termkey_advisereadable", &calls->advisereadable) &&
      FindCall(library, "termkey_push_bytes", &calls->push_bytes) &&
      FindCall(library, "termkey_get_buffer_remaining", &calls->buffer_remaining))
    return calls;
  // Reached at the first name not found, since && stops there; entries after it are still null.
  delete calls;
  return nullptr;
}

const Terminfo* OpenTerminfo() {
  void* library = platform::host::OpenLibrary(kTerminfoName);
  if (library == nullptr) return nullptr;
  auto* calls = new Terminfo;
  // The compiler cannot check that a string matches its field, so each pair must be kept right by
  // hand.
  if (FindCall(library, "setupterm", &calls->setup) &&
      FindCall(library, "set_curterm", &calls->set_current) &&
      FindCall(library, "del_curterm", &calls->free_description) &&
      FindCall(library, "tigetstr", &calls->get_string) &&
      FindCall(library, "tigetnum", &calls->get_number) && FindCall(library, "tiparm", &calls->fill) &&
      FindCall(library, "tputs", &calls->put))
    return calls;
  delete calls;
  return nullptr;
}

}  // namespace

const Termkey* LoadTermkey() {
  // Runs on the first call only, concurrent callers waiting; a null result is kept too, so a
  // failed load is not retried.
  static const Termkey* const calls = OpenTermkey();
  return calls;
}

const Terminfo* LoadTerminfo() {
  // A plain pointer has no destructor, so the table stays usable during exit.
  static const Terminfo* const calls = OpenTerminfo();
  return calls;
}

}  // namespace terminal::libraries
