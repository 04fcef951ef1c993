// stewcheck's program image: the blocks the resident run time reads and
// writes when it serves the program's calls, laid out byte for byte.
//
// In memory, in this order, each block on a 16-byte boundary: the code
// stand-in, the start-up stack, the constant block, the variable directory,
// the header block with the value area behind it up to the end of its
// 64 KB segment, and the DOS environment block. References into the
// constant block are byte offsets, references to variables slot numbers
// times two; both are named here, so the program's calls use no bare numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/int53/int53.h"

namespace stewcheck {

// Records of the constant block, by offset.
enum Constant : std::uint16_t {
  kWorkFileName = 0x000,   // "ME.XYZ"
  kMeFileName = 0x009,     // "ME1.DBF"
  kPrompt = 0x013,         // "Enter File Name : "
  kZero = 0x028,           // numeric 0, width 1
  kNameIsEmpty = 0x032,    // expression LEN(FNAME) = 0
  kMembrshp = 0x047,       // "MEMBRSHP.DBF"
  kIsMembrshp = 0x056,     // expression TRIM(UPPER(FNAME)) = "MEMBRSHP.DBF"
  kRefusal = 0x072,        // "This is not a Stewardship File !!!"
  kSystem = 0x097,         // "SYSTEM.DBF"
  kIsSystem = 0x0A4,       // expression TRIM(UPPER(FNAME)) = "SYSTEM.DBF"
  kRefusalSystem = 0x0C0,  // the refusal again
  kCodes = 0x0E5,          // "CODES.DBF"
  kIsCodes = 0x0F1,        // expression TRIM(UPPER(FNAME)) = "CODES.DBF"
  kRefusalCodes = 0x10D,   // the refusal again
  kTemplate = 0x132,       // "DEFAULT.HLP"
  kDelWorkFile = 0x140,    // "DEL ME.XYZ" CR
  kDelWorkTable = 0x14F,   // "DEL STW-WORK.DBF" CR
  kOriginalEnd = 0x164,    // the records above end here; filled to 170h
  // Behind the fill: the records of the program's own refusals.
  kTypedName = 0x170,        // expression TRIM(UPPER(FNAME))
  kMemoRefusal = 0x182,      // " has memo fields, ..."
  kWorkFileWarning = 0x1C5,  // "ME.XYZ is left from an earlier run ..."
  kBusyRefusal = 0x217,      // "Another program is working in this directory; ..."
  kTemplateRefusal = 0x277,  // "DEFAULT.HLP is no plain file ..."
};

// Variable references (slot number times two).
enum Variable : std::uint16_t {
  kTemp00 = 0x00,
  kTemp01 = 0x02,
  kTemp02 = 0x04,
  kWrkFile = 0x3C,
  kMeFile = 0x3E,
  kFName = 0x40,
};

// Operand kinds of calls and expression items.
using int53::OperandKind;
using enum int53::OperandKind;

inline constexpr int kVariableCount = 33;
inline constexpr std::uint16_t kFirstEntry = 0x0050;                    // header word 4
inline constexpr std::uint16_t kValueAreaTop = int53::kValueAreaStart;  // header word 6
inline constexpr std::uint16_t kAbsenceMessageAt = 0x0014;
inline constexpr std::size_t kSegmentBytes = 0x10000;  // the header block's segment

// The blocks' contents, as the program starts.
std::vector<std::uint8_t> ConstantBlock();      // filled to a 16-byte boundary
std::vector<std::uint8_t> VariableDirectory();  // slot table, filler, 33 entries
std::vector<std::uint8_t> HeaderBlock();        // up to the value area; segments still 0
// "NAME=value" strings each ended by NUL, then one more NUL.
std::vector<std::uint8_t> EnvironmentBlock(const char* const* environment);

// Where each block lies, in bytes from the start of the image.
struct Layout {
  std::size_t code = 0, stack = 0, constants = 0, directory = 0, header = 0, environment = 0;
  std::size_t size = 0;  // the whole image, a multiple of 16
};
Layout LayoutFor(std::size_t environment_bytes);

// Lays every block into `image` (at least layout.size bytes, zeroed) and
// fills in the segments of header words 0, 2 and 12, counting paragraphs
// from the start of the image.
void LayImage(std::span<std::uint8_t> image, const Layout& layout,
              std::span<const std::uint8_t> environment);

// The program's own view of its blocks once the run time has worked on
// them: the character value a variable holds, if it holds one that lies
// wholly inside the value area.
std::optional<std::string> CharacterValue(std::span<const std::uint8_t> image, const Layout& layout,
                                          Variable variable);

// The absence message, up to its dollar sign.
std::string_view AbsenceMessage(std::span<const std::uint8_t> image, const Layout& layout);

}  // namespace stewcheck
