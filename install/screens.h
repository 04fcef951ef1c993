// The installer's fixed screen texts, and the small dialogue operations: a
// line of the box, an answer in capitals, a key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace install {

// Every box line is 63 characters wide.
inline constexpr const char* kStarRule =
    "***************************************************************";
// The stars at both ends carry the box's side edges through the divider.
inline constexpr const char* kDashRule =
    "*-------------------------------------------------------------*";
// Same text as BoxLine("") gives: 61 blanks between the stars.
inline constexpr const char* kEmptyBoxLine =
    "*                                                             *";

// Has no bottom edge of its own: InstallerRun prints kStarRule after it to close the box.
inline constexpr const char* kBanner[] = {
    kStarRule,
    "*  Tallowby Software, Inc.                                    *",
    "*  Installation Program                                       *",
    kDashRule,
    "*  Wynforth Records Manager - Version 5.5                     *",
};

// Shown only when the major DOS version is 2. These are plain lines, not box lines, so their
// widths are free, and each "" prints as a blank line.
inline constexpr const char* kDos2Advisory[] = {
    "You are running DOS Version 2.x.  If you receive a message that the Path",
    "could not be found then type the following:",
    "",
    "           A:\\WYN.ZIP   ",
    "",
};

inline constexpr const char* kHardDiskTitle[] = {
    kEmptyBoxLine,
    "*  Program Installation - Hard Disk System                    *",
    kStarRule,
};

// The backslashes are doubled for C++ only; the user sees C:\Church. A target without the drive
// and ":\" ends the run with kNoDriveInTarget.
inline constexpr const char* kTargetHint[] = {
    "", "You must supply the Drive and \":\\\" .. Example",
    "", "    C:\\Church  <-- the :\\ must be supplies",
    "",
};

inline constexpr const char* kConfigLines[] = {
    "*  Be sure you have the following statements in your          *",
    "*  CONFIG.SYS file:                                           *",
    kEmptyBoxLine,
    "*       FILES=35                                              *",
    "*       BUFFERS=30                                            *",
};

// Leaves the box open at the bottom. The closing star rule is in kHardDiskDoneEnd, so that must
// follow, and a line put between the two needs BoxLine to keep the edges straight.
inline constexpr const char* kHardDiskDone[] = {
    kStarRule,
    "*             WYN 5.5  - INSTALLATION COMPLETE                *",
    kStarRule,
    kEmptyBoxLine,
    "*  Remove Diskette from Drive and store in a safe place       *",
    kEmptyBoxLine,
    "*  Now Run Program:  WYN                                      *",
    kEmptyBoxLine,
    kDashRule,
    kEmptyBoxLine,
};
// The escaped quotes make the DOC line two characters longer in the source than on the screen,
// where it is 63 wide like the rest.
inline constexpr const char* kHardDiskDoneEnd[] = {
    kEmptyBoxLine,
    kStarRule,
    "*  To print the Manual select \"DOC\" from the Main Menu        *",
    kStarRule,
};

// The box closes at the star rule; the blank line and the prompt stand below it. GetKey returns 27
// for the ESC named here.
inline constexpr const char* kFloppyStart[] = {
    kEmptyBoxLine,
    "*  Program Installation - Floppy System                       *",
    kDashRule,
    kEmptyBoxLine,
    "*  You will need (4) Blank Formatted Diskettes.               *",
    kEmptyBoxLine,
    "*  Label #1:  PROGRAM DISKETTE                                *",
    "*  Label #2:  OVERLAY DISKETTE                                *",
    "*  Label #3:  DATA DISKETTE                                   *",
    "*  Label #4:  UTILITY DISKETTE                                *",
    kEmptyBoxLine,
    kDashRule,
    "*  We will call the Original Diskette MEMBERSHIP DISKETTE     *",
    kStarRule,
    "",
    "Press Any Key when Ready <ESC> to Abort",
};

inline constexpr const char* kFloppyDone[] = {
    kStarRule,
    "*             WYN 5.5  - INSTALLATION COMPLETE                *",
    kStarRule,
    kEmptyBoxLine,
    "*  Put PROGRAM Diskette into Drive A:                         *",
    kEmptyBoxLine,
    "*  Put DATA Diskette into Drive B:                            *",
    kEmptyBoxLine,
    "*  Log onto Drive B:   Type  B: <enter>                       *",
    kEmptyBoxLine,
    "*  Type  A:WYN     <enter>                                    *",
    kEmptyBoxLine,
    kDashRule,
};
// Begins with a star rule, since kFloppyDone stops at a dash rule with its box still open.
inline constexpr const char* kFloppyDoneEnd[] = {
    kStarRule,
    "*  To print the Manual select \"DOC\" from Main Menu            *",
    kStarRule,
};

// A line of the box: the text after two blanks, filled or cut to the width.
std::string BoxLine(std::string_view text);

// The span takes its length from the array, so a table needs no end marker, but no entry may be
// null.
void WriteLines(std::span<const char* const> lines);
// Enter alone gives an empty string. ReadLn stops taking characters at 126.
std::string ReadAnswer();  // a typed line in capitals
// The second code is read at once, or it would be taken for the next key. The result no longer
// tells the two kinds apart: 0 followed by 44h returns the same value as a typed D.
std::uint8_t GetKey();     // a key; for an extended key its second code

}  // namespace install
