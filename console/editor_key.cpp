#include "console/editor_key.h"

#include "platform/crt.h"

std::uint8_t ReadEditorKey() { return crt::ReadKey(); }

void DiscardWaitingKeys() {
  while (crt::KeyPressed()) crt::ReadKey();
}
