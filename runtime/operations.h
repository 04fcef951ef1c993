// The operations of interrupt 53h, by function code (BH * 100h + BL), as a
// table; Attach and Detach are the serving loop's (serving.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "platform/int53/int53.h"
#include "runtime/run_errors.h"
#include "runtime/session.h"

namespace runtime {

// Carries out one call. Any failure is thrown (RunTimeFailure, ProgramEnds).
int53::Resume Dispatch(Session& session, int53::Registers& regs);

// Every setting back to its default and the run time's header word
// cleared: the state of a program that has just attached.
void ResetForAttach(Session& session);

// The run-time error report for the failure: a line with the program,
// line and procedure numbers, then the message and the file name.
std::string ReportText(const Session& session, RunError error, const std::string& name);

// Runs the command text through the command interpreter (RunCommand).
void RunCommandText(const std::string& command);

}  // namespace runtime
