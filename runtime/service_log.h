// The run time's log in the foreground: one line on standard error per
// program served and per failure, so that the journal of the user service
// shows what the run time did. In the background it says nothing.
#pragma once

#include <string>

namespace runtime::service_log {

// Turns the log on (the foreground server does).
void Enable();

// A program attached on `connection`, working in its current directory.
void ProgramStarted(int connection);
// The exit code its service ended with (not noted: it went away).
void ProgramEnds(int exit_code);
// The line for the program served, once its connection is done.
void ProgramFinished();

// A failure: a connection refused, or a run-time error report.
void Failure(const std::string& what);

}  // namespace runtime::service_log
