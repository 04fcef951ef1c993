// The key table: decoded terminal keys and plain input bytes to PC codes.
#include "platform/screen/keys.h"

#include <cstdint>

#include "platform/screen/cp437.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/terminal_libraries.h"

namespace platform::keys {
namespace {

// Turns keys into PC codes along two separate paths. Translate runs bytes through a libtermkey
// decoder and passes each key to ToPc, which picks CharacterKey, SymbolKey or FunctionKey by the
// key's type; an empty result means the key has no code. FeedPlain does without the decoder and
// keeps its progress in one shared PlainState, so EndPlain has to follow the last FeedPlain to
// release a split character, and ResetPlain has to come before unrelated input.
std::string Extended(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// Scan codes of F1..F12 plain, with Shift, with Ctrl and with Alt.
constexpr std::uint8_t kFunctionScan[4][12] = {
    {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86},
    {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88},
    {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A},
    {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C},
};

// The editing keys: scan codes plain (Shift gives the same), with Ctrl, with Alt.
struct EditKey {
  TermKeySym sym;
  std::uint8_t plain, ctrl, alt;
};
constexpr EditKey kEditKeys[] = {
    {TERMKEY_SYM_HOME, 0x47, 0x77, 0x97},
    {TERMKEY_SYM_UP, 0x48, 0x8D, 0x98},
    {TERMKEY_SYM_PAGEUP, 0x49, 0x84, 0x99},
    {TERMKEY_SYM_LEFT, 0x4B, 0x73, 0x9B},
    {TERMKEY_SYM_RIGHT, 0x4D, 0x74, 0x9D},
    {TERMKEY_SYM_END, 0x4F, 0x75, 0x9F},
    {TERMKEY_SYM_DOWN, 0x50, 0x91, 0xA0},
    {TERMKEY_SYM_PAGEDOWN, 0x51, 0x76, 0xA1},
    {TERMKEY_SYM_INSERT, 0x52, 0x92, 0xA2},
    {TERMKEY_SYM_DELETE, 0x53, 0x93, 0xA3},
    // Find and Select of the VT220 keypad stand where Home and End are.
    {TERMKEY_SYM_FIND, 0x47, 0x77, 0x97},
    {TERMKEY_SYM_SELECT, 0x4F, 0x75, 0x9F},
};

// Alt with a letter or digit gives the scan code of that key.
constexpr std::uint8_t kAltLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// Terminals without modifier reports send shifted function keys as F13 and
// up; the usual layout is four banks of twelve: Shift, Ctrl, Ctrl-Shift, Alt.
std::string FunctionKey(int number, int modifiers, bool linux_console) {
  int bank = 0;
  // Has to be tested before the general range, which also covers F13 to F20: F13 is Shift-F3 on
  // the Linux console but Shift-F1 elsewhere.
  if (linux_console && number >= 11 && number <= 20) {
    bank = 1;
    number -= 10;
  } else if (number >= 13 && number <= 60) {
    // F25 gives group (25 - 13) / 12 = 1 and number 1, so Ctrl-F1; the limit of 60 keeps group at
    // 3 or less.
    const int group = (number - 13) / 12;
    // Ctrl-Shift shares the Ctrl bank, as the scan table has no row for it.
    static constexpr int kGroupBank[4] = {1, 2, 2, 3};
    bank = kGroupBank[group];
    number = (number - 13) % 12 + 1;
  } else if (number < 1 || number > 12) {
    return {};
  }
  // Reported modifiers override the bank taken from the number; Alt wins over Ctrl, and Ctrl over
  // Shift.
  if (modifiers & TERMKEY_KEYMOD_ALT) {
    bank = 3;
  } else if (modifiers & TERMKEY_KEYMOD_CTRL) {
    bank = 2;
  } else if (modifiers & TERMKEY_KEYMOD_SHIFT) {
    bank = 1;
  }
  return Extended(kFunctionScan[bank][number - 1]);
}

std::string SymbolKey(TermKeySym sym, int modifiers) {
  const bool ctrl = modifiers & TERMKEY_KEYMOD_CTRL;
  const bool alt = modifiers & TERMKEY_KEYMOD_ALT;
  const bool shift = modifiers & TERMKEY_KEYMOD_SHIFT;
  switch (sym) {
    case TERMKEY_SYM_TAB:
      // The Linux console sends Shift-Tab as Esc Tab, which reads as Alt-Tab.
      if (shift || alt) return Extended(0x0F);
      if (ctrl) return Extended(0x94);
      return "\t";
    case TERMKEY_SYM_ENTER: return ctrl ? "\n" : "\r";
    // DEL here is the backspace character; the Delete key is TERMKEY_SYM_DELETE and is found in
    // kEditKeys.
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL: return "\b";
    case TERMKEY_SYM_ESCAPE: return "\x1b";
    case TERMKEY_SYM_SPACE: return " ";
    default: break;
  }
  for (const EditKey& key : kEditKeys) {
    // Alt wins over Ctrl, and Shift alone changes nothing: Ctrl-Left gives 0, 0x73.
    if (key.sym == sym) return Extended(alt ? key.alt : ctrl ? key.ctrl : key.plain);
  }
  return {};
}

std::string CharacterKey(char32_t point, int modifiers) {
  if (modifiers & TERMKEY_KEYMOD_CTRL) {
    // Ctrl-C gives 'c' - 'a' + 1 = 3. Ctrl is tested before Alt, so Ctrl-Alt with a letter gives
    // the control character too.
    if (point >= 'a' && point <= 'z') return std::string(1, static_cast<char>(point - 'a' + 1));
    if (point >= 'A' && point <= 'Z') return std::string(1, static_cast<char>(point - 'A' + 1));
    switch (point) {
      case '[': return "\x1b";
      case '\\': return "\x1c";
      case ']': return "\x1d";
      case '^': return "\x1e";
      case '_': return "\x1f";
      default: return {};
    }
  }
  if (modifiers & TERMKEY_KEYMOD_ALT) {
    if (point >= 'a' && point <= 'z') return Extended(kAltLetterScan[point - 'a']);
    if (point >= 'A' && point <= 'Z') return Extended(kAltLetterScan[point - 'A']);
    // '1' gives 0x78 and '9' gives 0x80; '0' comes after '9' in the scan codes, hence its own
    // line.
    if (point >= '1' && point <= '9')
      return Extended(static_cast<std::uint8_t>(0x78 + point - '1'));
    if (point == '0') return Extended(0x81);
    return {};
  }
  const int code = cp437::FromCodePoint(point);
  if (code < 0) return {};
  return std::string(1, static_cast<char>(code));
}

// Plain input state carried between reads.
struct PlainState {
  // The lead byte and the continuation bytes so far; empty between characters.
  std::string partial_utf8;
  bool after_cr = false;
  bool ended_with_enter = false;
};
PlainState plain;

}  // namespace

bool LinuxConsole(const char* term) {
  // The null test comes first because a string_view must not be built from a null pointer.
  return term != nullptr && std::string_view(term).substr(0, 5) == "linux";
}

int DecoderFlags() {
  // NOTERMIOS leaves the terminal's modes to the driver, and EINTR makes an interrupted read
  // return instead of being retried, which ReadKeys reports as kInterrupted.
  return TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP | TERMKEY_FLAG_CTRLC |
         TERMKEY_FLAG_EINTR;
}

std::string ToPc(const TermKeyKey& key, bool linux_console) {
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
      return CharacterKey(static_cast<char32_t>(key.code.codepoint), key.modifiers);
    case TERMKEY_TYPE_KEYSYM: return SymbolKey(key.code.sym, key.modifiers);
    case TERMKEY_TYPE_FUNCTION: return FunctionKey(key.code.number, key.modifiers, linux_console);
    default: return {};
  }
}

std::string Translate(const char* term, std::string_view bytes) {
  const terminal::libraries::Termkey* keys = terminal::libraries::LoadTermkey();
  if (keys == nullptr) return {};
  TermKey* decoder = keys->make_abstract(term, DecoderFlags());
  if (decoder == nullptr) return {};
  keys->set_canonflags(decoder, keys->get_canonflags(decoder) | TERMKEY_CANON_DELBS);
  keys->push_bytes(decoder, bytes.data(), bytes.size());
  std::string out;
  TermKeyKey key;
  for (;;) {
    TermKeyResult result = keys->getkey(decoder, &key);
    // AGAIN means the bytes left could begin a longer sequence. No more will come, so they are
    // forced out as they stand: a lone Esc becomes the Esc key.
    if (result == TERMKEY_RES_AGAIN) result = keys->getkey_force(decoder, &key);
    if (result != TERMKEY_RES_KEY) break;
    out += ToPc(key, LinuxConsole(term));
  }
  keys->destroy(decoder);
  return out;
}

void FeedPlain(std::string_view bytes, std::string* out) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Set ahead of every continue, so an LF swallowed after a CR still counts as Enter.
    plain.ended_with_enter = byte == '\r' || byte == '\n';
    if (!plain.partial_utf8.empty()) {
      if ((byte & 0xC0) == 0x80) {
        plain.partial_utf8 += c;
        const auto lead = static_cast<unsigned char>(plain.partial_utf8[0]);
        // Only bytes 0xC2 to 0xF4 are ever stored as a lead, so these three lengths cover them.
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (plain.partial_utf8.size() < need) continue;
        // E2 94 80 starts as 0x02, becomes 0x94 and ends as 0x2500.
        char32_t point = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
        for (std::size_t i = 1; i < need; ++i) {
          point = (point << 6) | (static_cast<unsigned char>(plain.partial_utf8[i]) & 0x3F);
        }
        plain.partial_utf8.clear();
        const int code = cp437::FromCodePoint(point);
        if (code >= 0) *out += static_cast<char>(code);
        continue;
      }
      // Not UTF-8 after all: the bytes are code page 437 already.
      *out += plain.partial_utf8;
      // Emptied before the current byte goes on to the tests below, since that byte may itself
      // start a new character.
      plain.partial_utf8.clear();
    }
    // CR LF gives one Enter, even when split between two calls; clearing the flag lets a second LF
    // count as another Enter.
    if (byte == '\n' && plain.after_cr) {
      plain.after_cr = false;
      continue;
    }
    plain.after_cr = byte == '\r';
    if (byte == '\r' || byte == '\n') {
      *out += '\r';
    } else if (byte == 0x7F) {
      *out += '\b';
    } else if (byte >= 0xC2 && byte <= 0xF4) {
      plain.partial_utf8 += c;
    } else {
      *out += c;
    }
  }
}

void EndPlain(std::string* out) {
  *out += plain.partial_utf8;
  plain.partial_utf8.clear();
}

bool PlainEndedWithEnter() { return plain.ended_with_enter; }

void ResetPlain() { plain = PlainState(); }

}  // namespace platform::keys
