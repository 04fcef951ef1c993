// A look at a table file before a program writes anything: the figures the
// open step trusts (header length, record length, field lengths, record
// count) must agree with one another and with the size of the file. A table
// that fails here would open and read as garbage or lose records silently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

struct TableFileCheck {
  enum class Verdict {
    kSound,       // the figures agree
    kMissing,     // no such file
    kUnreadable,  // the file exists but cannot be opened for reading (`error` says why)
    kForeign,     // not a dBASE II or III file: the open step refuses it (210)
    kDamaged,     // `problem` says what is wrong, with both figures
  };
  Verdict verdict = Verdict::kSound;
  dos::Word error = dos::kOk;
  std::string problem;
  std::int32_t records = 0;  // the header's record count (kSound)
  bool memo = false;         // version 83h: the table has a memo file (.DBT)
};

// Reads only; the file is left as it was.
TableFileCheck CheckTableFile(std::string_view name);
