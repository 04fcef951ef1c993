// The field editor's key source: crt's keys or the one a test installed.
#include "console/editor_key.h"

#include "platform/screen/crt.h"

namespace console {

namespace {

std::uint8_t CrtKey() { return crt::ReadKey(); }

void DropTypeAhead() {
  while (crt::KeyPressed()) crt::ReadKey();
}

EditorKeySource source{CrtKey, DropTypeAhead};

}  // namespace

void SetEditorKeySource(const EditorKeySource& installed) {
  source.read_key = installed.read_key != nullptr ? installed.read_key : CrtKey;
  source.discard_waiting =
      installed.discard_waiting != nullptr ? installed.discard_waiting : DropTypeAhead;
}

std::uint8_t ReadEditorKey() { return source.read_key(); }

void DiscardWaitingKeys() { source.discard_waiting(); }

}  // namespace console
