// libtermkey (the key decoder) and terminfo (libtinfo, the terminal's
// strings), loaded the first time the screen needs them, not at every
// start: a run whose output is a file or a pipe (a script's, a
// benchmark's, the run time's start) uses neither, and loading the two
// with the unibilium library libtermkey brings cost each start about a
// fifth of a millisecond. Inside the screen service only.
#pragma once

#include <term.h>
#include <termkey.h>

namespace terminal::libraries {

// The calls of libtermkey the screen makes.
struct Termkey {
  decltype(&termkey_new) make = nullptr;
  decltype(&termkey_new_abstract) make_abstract = nullptr;
  decltype(&termkey_destroy) destroy = nullptr;
  decltype(&termkey_start) start = nullptr;
  decltype(&termkey_stop) stop = nullptr;
  decltype(&termkey_get_canonflags) get_canonflags = nullptr;
  decltype(&termkey_set_canonflags) set_canonflags = nullptr;
  decltype(&termkey_get_waittime) get_waittime = nullptr;
  decltype(&termkey_set_waittime) set_waittime = nullptr;
  decltype(&termkey_getkey) getkey = nullptr;
  decltype(&termkey_getkey_force) getkey_force = nullptr;
  decltype(&termkey_advisereadable) advisereadable = nullptr;
  decltype(&termkey_push_bytes) push_bytes = nullptr;
  decltype(&termkey_get_buffer_remaining) buffer_remaining = nullptr;
};

// The calls of terminfo the screen makes.
struct Terminfo {
  decltype(&setupterm) setup = nullptr;
  decltype(&set_curterm) set_current = nullptr;
  decltype(&del_curterm) free_description = nullptr;
  decltype(&tigetstr) get_string = nullptr;
  decltype(&tigetnum) get_number = nullptr;
  decltype(&tiparm) fill = nullptr;
  decltype(&tputs) put = nullptr;
};

// Each library, loaded once and never unloaded (exit steps may still use
// it); nullptr when it is not installed or lacks a call.
const Termkey* LoadTermkey();
const Terminfo* LoadTerminfo();

// The libraries' files, as the loader finds them.
inline constexpr const char* kTermkeyName = "libtermkey.so.1";
inline constexpr const char* kTerminfoName = "libtinfo.so.6";

}  // namespace terminal::libraries
