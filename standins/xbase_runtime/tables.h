// The program's work areas and the table engine behind them. The engine
// reports a failure through its signal hook, which the run time turns into
// an exception (EngineFailure) and here into the program's run-time error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "standins/xbase_runtime/run_errors.h"
#include "standins/xbase_runtime/session.h"
#include "standins/xbase_runtime/values.h"

namespace xbase {

struct EngineFailure {
  std::uint16_t number;
  std::string text;
};
// Installs the hook that makes the engine's failures come back as EngineFailure.
void CatchEngineFailures();
// Runs an engine step; a failure becomes the run-time error `error` with
// the file name, or kFileNotFound / kNotATable when the engine says so.
void EngineStep(RunError error, const std::string& name, const std::function<void()>& step);

// A table or file name as the program gave it: cut after its last
// character above 20h, `extension` added when it holds no dot (empty:
// nothing added). An empty name is kNoFileName.
std::string FileName(std::string_view given, std::string_view extension);

void StartAreas(Session& session);  // ten closed areas, area 1 current
// Closes the current area's table, then opens the named one into it and
// reads its first record.
void UseTable(Session& session, const std::string& name);
void CloseArea(Session& session, int area);
void CloseAllAreas(Session& session);  // and selects area 1
// Closes everything without reporting failures (the way out after an error).
void ReleaseAll(Session& session);

// The value of the named field in the current record of the current area;
// false when no table is open there or it has no such field.
bool CurrentFieldValue(Session& session, std::string_view name, Value* value);

// Opens a table into `handle` after checking that it is one the run time
// accepts (version 03h, or 83h with its memo file).
void OpenCheckedTable(DbfHandle& handle, const std::string& name);
// True when a work area holds the table of that name (full names compared).
bool TableInArea(const Session& session, const std::string& name);

}  // namespace xbase
