// The converter's commands (dbase.h): each runs the engine's step of
// engine.h on the work areas StartTableEngine was given and turns a failed
// Status into the halting report. The table operations first note a
// pending signal and clear support::Errors().number, as the commands they mirror do.
// The commands' state (their areas, their end-of-program step) is theirs:
// the engine's calls take the areas they act on.
#include "dbase/dbase.h"

#include "dbase/dbf_handle.h"
#include "dbase/engine.h"
#include "dbase/engine_signal.h"
#include "dbase/work_areas.h"
#include "platform/dos/dos.h"
#include "support/errors.h"

namespace dbase {

// The commands' state: the areas StartTableEngine gave them (nullptr
// before, and once those areas are gone) and whether their end-of-program
// step is registered (once per process).
namespace {

struct CommandState {
  WorkAreas* areas = nullptr;
  bool end_step_registered = false;
};

CommandState& Commands() {
  static CommandState state;
  return state;
}

}  // namespace

void FlushAllTables() {
  if (Commands().areas == nullptr) return;
  WorkAreas::State& state = Commands().areas->state();
  if (state.copy_target != nullptr) FlushDbfQuietly(*state.copy_target);
  for (int n = 1; n <= WorkAreas::kCount; ++n)
    if (state.areas[n].in_use) FlushDbfQuietly(state.areas[n]);
}

void CloseEveryArea() {
  if (Commands().areas != nullptr) SignalOnFailure(CloseAllAreas(Commands().areas->state()));
}

void ForgetCommandedAreas(const WorkAreas* areas) {
  if (Commands().areas == areas) Commands().areas = nullptr;
}

void AbandonTables() {
  if (Commands().areas != nullptr) Commands().areas->state().Reset();
}

namespace halting {
namespace {

// The commands' areas; a command before StartTableEngine is refused as a
// command without a table is.
WorkAreas& Commanded(std::string_view operation) {
  if (Commands().areas == nullptr) SignalOnFailure(NoTableInUse(operation));
  return *Commands().areas;
}

// A table operation's start.
inline void Start() {
  dos::PollBreak();
  support::Errors().number = 0;
}

}  // namespace

void StartTableEngine(WorkAreas& areas) {
  areas.state().Reset();
  Commands().areas = &areas;
  if (!Commands().end_step_registered) {
    dos::AddExitStep(CloseEveryArea);
    Commands().end_step_registered = true;
  }
}

void HaltOnFailure(const Status& status) { SignalOnFailure(status); }

void Select(std::uint8_t area) {
  Start();
  SignalOnFailure(dbase::Select(Commanded("Select"), area));
}

void USE(std::string_view name, void* buffer, std::uint16_t size) {
  Start();
  SignalOnFailure(dbase::Use(Commanded("USE"), name, buffer, size));
}

void GoTop() {
  Start();
  SignalOnFailure(dbase::GoTop(Commanded("GoTop")));
}

void SKIP(std::int32_t count) {
  Start();
  SignalOnFailure(dbase::Skip(Commanded("SKIP"), count));
}

bool Eof() { return dbase::Eof(Commanded("Eof")); }
bool Bof() { return dbase::Bof(Commanded("Bof")); }

std::int32_t RecCount() {
  support::Errors().number = 0;
  std::int32_t count = 0;
  SignalOnFailure(dbase::RecCount(Commanded("RecCount"), &count));
  return count;
}

std::int32_t RecNo() {
  support::Errors().number = 0;
  std::int32_t number = 0;
  SignalOnFailure(dbase::RecNo(Commanded("RecNo"), &number));
  return number;
}

void Append() {
  Start();
  SignalOnFailure(dbase::Append(Commanded("Append")));
}

void ClearRecord() {
  Start();
  SignalOnFailure(dbase::ClearRecord(Commanded("ClearRecord")));
}

std::string RawField(int field) {
  support::Errors().number = 0;
  std::string stored;
  SignalOnFailure(dbase::RawField(Commanded("RawField"), field, &stored));
  return stored;
}

void PutRawField(int field, std::string_view stored) {
  support::Errors().number = 0;
  SignalOnFailure(dbase::PutRawField(Commanded("PutRawField"), field, stored));
}

char FieldType(int field) {
  return Commands().areas == nullptr ? 0 : dbase::FieldType(*Commands().areas, field);
}

void CreateDbf(DbfHandle& handle, std::string_view name, std::uint8_t count,
               FieldDescriptor* fields) {
  Start();
  support::Errors().text.clear();
  SignalOnFailure(dbase::CreateTable(Commanded("CreateDbf").state(), handle, name, count, fields));
}

void CreateDbf(Table& handle, std::string_view name, std::uint8_t count, FieldDescriptor* fields) {
  Start();
  support::Errors().text.clear();
  SignalOnFailure(dbase::CreateDbf(Commanded("CreateDbf"), handle, name, count, fields));
}

void CopyTo(std::string_view name) {
  Start();
  SignalOnFailure(dbase::CopyTo(Commanded("CopyTo"), name));
}

// A file step, not a table's: DOS's own number (2 missing, 5 read-only).
void EraseFile(std::string_view name) {
  Start();
  dos::Word code = dos::DeleteFile(name);
  if (code != dos::kOk) EngineSignal(code, "Error erasing " + std::string(name));
}

}  // namespace halting
}  // namespace dbase
