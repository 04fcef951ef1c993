// The rounding of amounts whose stored text has more decimals than the new
// field keeps: how many entries and the exact difference it made to the
// total, for the log, so that a total that moved is seen to have moved by
// rounding and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace convert {

struct RoundingTally {
  std::int32_t entries = 0;  // entries whose amount rounding changed
  // The sum of (stored after - stored before), exactly, in units of
  // 10^-kRoundingScale.
  std::int64_t difference = 0;
};

constexpr int kRoundingScale = 12;

// Whether a stored number text has digits other than 0 past the
// `decimals`th after the point (a text in exponent form never counts).
bool HasMoreDecimals(std::string_view stored, int decimals);

// Counts one entry whose text before had more decimals than the new field
// keeps, with the text the new field holds after.
void TallyRounding(std::string_view before, std::string_view after, RoundingTally& tally);

// "2 entries had more than 2 decimals in AMOUNT: rounding them to 2
// changed the total by +0.004"; empty when no entry was rounded.
std::string RoundingNote(const RoundingTally& tally, std::string_view field, int decimals);

}  // namespace convert
