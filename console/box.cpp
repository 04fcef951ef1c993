// Framed boxes: one drawing (DrawBox) and the growth from the centre (Box).
#include <algorithm>
#include <cmath>

#include "console/screen.h"
#include "platform/screen/bios.h"
#include "platform/screen/crt.h"

namespace console {

namespace {

// Per frame style: top-left, bottom edge, top edge, top-right, side,
// bottom-left, bottom-right.
struct Frame {
  char top_left, bottom, top, top_right, side, bottom_left, bottom_right;
};

constexpr char C(unsigned code) { return static_cast<char>(code); }

constexpr Frame kFrames[] = {
    {},
    {C(0xDA), C(0xC4), C(0xC4), C(0xBF), C(0xB3), C(0xC0), C(0xD9)},
    {C(0xC9), C(0xCD), C(0xCD), C(0xBB), C(0xBA), C(0xC8), C(0xBC)},
    {C(0xDB), C(0xDC), C(0xDF), C(0xDB), C(0xDB), C(0xDB), C(0xDB)},
    {C(0xD6), C(0xC4), C(0xC4), C(0xB7), C(0xBA), C(0xD3), C(0xBD)},
    {C(0xD5), C(0xCD), C(0xCD), C(0xB8), C(0xB3), C(0xD4), C(0xBE)},
};

constexpr std::uint8_t kShadowAttribute = 0x08;

int Trunc(double value) { return static_cast<int>(std::trunc(value)); }

}  // namespace

void DrawBox(int left, int top, int right, int bottom, std::uint8_t style, std::string_view title) {
  // Box corners are screen positions and every cell is written on the page
  // directly, so the console window is never changed (nor the cursor moved).
  crt::TextAttr(Settings().say_color);

  // Blanks the box's area on the page directly (the same cells a cleared
  // console window would give), clipped to the screen so that a box reaching
  // past it clears only what is on it.
  if (Settings().box_clear) {
    for (int row = std::max(top, 1); row <= std::min(bottom, ScreenRows()); ++row) {
      const int from = std::max(left, 1);
      const int to = std::min(right, bios::kColumns);
      if (from <= to) WriteAt(Replicate(' ', to - from + 1), row, from, Settings().say_color);
    }
  }

  bool shadow = false;
  int frame = style & 0x7F;
  if (frame > 5) {
    frame = 1;
  } else {
    shadow = (style & 0x80) != 0;
  }

  if (frame >= 1) {
    const Frame& f = kFrames[frame];
    const int width = right - left + 1;
    WriteAt(Replicate(f.top, width), top, left, Settings().say_color);
    WriteAt(Replicate(f.bottom, width), bottom, left, Settings().say_color);
    for (int row = top; row <= bottom; ++row) {
      WriteAt(std::string(1, f.side), row, left, Settings().say_color);
      WriteAt(std::string(1, f.side), row, right, Settings().say_color);
    }
    WriteAt(std::string(1, f.top_left), top, left, Settings().say_color);
    WriteAt(std::string(1, f.top_right), top, right, Settings().say_color);
    WriteAt(std::string(1, f.bottom_left), bottom, left, Settings().say_color);
    WriteAt(std::string(1, f.bottom_right), bottom, right, Settings().say_color);
  }

  if (shadow) {
    const int width = right <= 78 ? 2 : right == 79 ? 1 : 0;
    if (width > 0) {
      for (int row = top + 1; row <= bottom + 1; ++row) {
        PaintAttr(width, row, right + 1, kShadowAttribute);
      }
    }
    const int below = right - left - 1 + width;
    if (below > 0 && bottom < ScreenRows())
      PaintAttr(below, bottom + 1, left + 2, kShadowAttribute);
  }

  if (!title.empty()) {
    const int room = std::max(right - left, 0);
    const std::string_view shown = title.substr(0, static_cast<std::size_t>(room));
    if (!shown.empty()) {
      const int length = static_cast<int>(shown.size());
      WriteAt(shown, top, left + 1 + (right - left - length) / 2, Settings().say_color);
    }
  }
}

void Box(int left, int top, int right, int bottom, std::uint8_t style, std::string_view title) {
  const int x = crt::WhereX();
  const int y = crt::WhereY();

  const bool grow =
      Settings().explode_mode == 0 || (Settings().explode_mode == 2 && (style & 0x40) != 0);
  style = static_cast<std::uint8_t>(style & ~0x40);

  // An inverted box has no centre to grow from; it is drawn once.
  if (grow && left <= right && top <= bottom) {
    const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    const double sx = (right - left) / 20.0, sy = (bottom - top) / 20.0;
    double l = cx - sx, r = cx + sx, t = cy - sy, b = cy + sy;
    // Twenty steps reach the full size; the bound only guards the loop.
    for (int step = 0; step < 40; ++step) {
      if (Trunc(l) <= left && Trunc(r) >= right && Trunc(t) <= top && Trunc(b) >= bottom) break;
      if (l < left) l = left;
      if (r > right) r = right;
      if (t < top) t = top;
      if (b > bottom) b = bottom;
      DrawBox(Trunc(l), Trunc(t), Trunc(r), Trunc(b), style, title);
      crt::Delay(Settings().explode_delay);
      l -= sx;
      r += sx;
      t -= sy;
      b += sy;
    }
  }
  DrawBox(left, top, right, bottom, style, title);
  crt::GotoXY(x, y);
}

}  // namespace console
