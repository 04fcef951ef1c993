// The converter's commands (dbase.h): each runs the engine's step of
// engine.h on the work areas StartTableEngine was given and turns a failed
// Status into the halting report. The table operations first note a
// pending signal and clear ErrorNumber, as the commands they mirror do.
#include "dbase/dbase.h"

#include "dbase/dbf_handle.h"
#include "dbase/engine.h"
#include "dbase/engine_signal.h"
#include "dbase/work_areas.h"
#include "platform/dos.h"
#include "support/errors.h"

namespace dbase {

namespace {

// The commands' areas; the engine is started before any command runs.
inline WorkAreas& Commanded() { return *command_areas; }

// A table operation's start.
inline void Start() {
  dos::PollBreak();
  support::ErrorNumber = 0;
}

}  // namespace

void HaltOnFailure(const Status& status) { SignalOnFailure(status); }

void Select(std::uint8_t area) {
  Start();
  SignalOnFailure(Select(Commanded(), area));
}

void USE(std::string_view name, void* buffer, std::uint16_t size) {
  Start();
  SignalOnFailure(Use(Commanded(), name, buffer, size));
}

void GoTop() {
  Start();
  SignalOnFailure(GoTop(Commanded()));
}

void SKIP(std::int32_t count) {
  Start();
  SignalOnFailure(Skip(Commanded(), count));
}

bool Eof() { return Eof(Commanded()); }
bool Bof() { return Bof(Commanded()); }

std::int32_t RecCount() {
  support::ErrorNumber = 0;
  std::int32_t count = 0;
  SignalOnFailure(RecCount(Commanded(), &count));
  return count;
}

std::int32_t RecNo() {
  support::ErrorNumber = 0;
  std::int32_t number = 0;
  SignalOnFailure(RecNo(Commanded(), &number));
  return number;
}

void Append() {
  Start();
  SignalOnFailure(Append(Commanded()));
}

void ClearRecord() {
  Start();
  SignalOnFailure(ClearRecord(Commanded()));
}

std::string RawField(int field) {
  support::ErrorNumber = 0;
  std::string stored;
  SignalOnFailure(RawField(Commanded(), field, &stored));
  return stored;
}

void PutRawField(int field, std::string_view stored) {
  support::ErrorNumber = 0;
  SignalOnFailure(PutRawField(Commanded(), field, stored));
}

char FieldType(int field) { return FieldType(Commanded(), field); }

void CreateDbf(DbfHandle& handle, std::string_view name, std::uint8_t count,
               FieldDescriptor* fields) {
  Start();
  support::ErrorText.clear();
  SignalOnFailure(CreateTable(Commanded().state(), handle, name, count, fields));
}

void CreateDbf(Table& handle, std::string_view name, std::uint8_t count, FieldDescriptor* fields) {
  Start();
  support::ErrorText.clear();
  SignalOnFailure(CreateDbf(Commanded(), handle, name, count, fields));
}

void CopyTo(std::string_view name) {
  Start();
  SignalOnFailure(CopyTo(Commanded(), name));
}

// A file step, not a table's: DOS's own number (2 missing, 5 read-only).
void EraseFile(std::string_view name) {
  Start();
  dos::Word code = dos::DeleteFile(name);
  if (code != dos::kOk) EngineSignal(code, "Error erasing " + std::string(name));
}

}  // namespace dbase
