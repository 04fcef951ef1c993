// The field editor's key source: crt's keys or the one a test installed.
#include "console/editor_key.h"

#include "console/console_state.h"

#include "platform/screen/crt.h"

namespace console {

namespace {

std::uint8_t CrtKey() { return crt::ReadKey(); }

void DropTypeAhead() {
  while (crt::KeyPressed()) crt::ReadKey();
}

}  // namespace

void SetEditorKeySource(const EditorKeySource& installed) {
  State().key_source = installed;
}

std::uint8_t ReadEditorKey() {
  const EditorKeySource& source = State().key_source;
  return source.read_key != nullptr ? source.read_key() : CrtKey();
}

void DiscardWaitingKeys() {
  const EditorKeySource& source = State().key_source;
  if (source.discard_waiting != nullptr)
    source.discard_waiting();
  else
    DropTypeAhead();
}

}  // namespace console
