// Video services of the BIOS stand-in. The adapter is colour (mode 3)
// unless VIDEO_MODE=7 selects the monochrome one; an EGA/VGA is always
// present, so no retrace waits are ever needed.
#include <cstdlib>
#include <cstring>

#include "platform/screen/bios.h"
#include "platform/host/host.h"
#include "platform/screen/text_page.h"

namespace bios {

std::uint8_t VideoMode() {
  static const std::uint8_t mode = [] {
    const char* value = platform::host::Host().getenv("VIDEO_MODE");
    return static_cast<std::uint8_t>(value != nullptr && std::strcmp(value, "7") == 0 ? 7 : 3);
  }();
  return mode;
}

bool EgaPresent() { return true; }

void SetCursorShape(std::uint16_t shape) { Data().cursor_shape = shape; }

std::uint16_t ScreenSegment() { return VideoMode() == 7 ? 0xB000 : 0xB800; }

std::uint16_t* TextPage() { return text_page::Cells(); }

int TextPageCells() { return kColumns * text_page::Rows(); }

}  // namespace bios
