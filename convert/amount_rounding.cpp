// Exact decimal arithmetic on the stored texts of amounts.
#include "convert/amount_rounding.h"

#include <algorithm>
#include <cstdint>

namespace convert {
namespace {

constexpr std::int64_t kUnit = 1'000'000'000'000;  // 10^kRoundingScale

// A stored text as its whole part and its fraction in 10^-kRoundingScale
// units, both with the sign; false for a text that is not plain digits
// with an optional sign and point, or has more decimals than the scale.
struct Parts {
  std::int64_t whole = 0, fraction = 0;
};
bool ExactParts(std::string_view text, Parts* parts) {
  *parts = Parts{};
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return true;
  text.remove_prefix(start);
  text.remove_suffix(text.size() - (text.find_last_not_of(' ') + 1));
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int decimals = -1;  // -1: before the point
  bool digits = false;
  for (const char c : text) {
    if (c == '.' && decimals < 0) {
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      if (decimals < 0) {
        if (parts->whole > (INT64_MAX - 9) / 10) return false;
        parts->whole = parts->whole * 10 + (c - '0');
      } else {
        if (++decimals > kRoundingScale) return false;
        parts->fraction = parts->fraction * 10 + (c - '0');
      }
      digits = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  for (int i = std::max(decimals, 0); i < kRoundingScale; ++i) parts->fraction *= 10;
  if (negative) {
    parts->whole = -parts->whole;
    parts->fraction = -parts->fraction;
  }
  return true;
}

std::string Decimal(std::int64_t units) {
  const bool negative = units < 0;
  if (negative) units = -units;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(units % 10)));
    units /= 10;
  } while (units != 0);
  if (digits.size() <= static_cast<std::size_t>(kRoundingScale))
    digits.insert(0, static_cast<std::size_t>(kRoundingScale) + 1 - digits.size(), '0');
  digits.insert(digits.size() - kRoundingScale, ".");
  // Trailing zeros go, down to cents.
  while (digits.back() == '0' && digits.size() - digits.find('.') > 3) digits.pop_back();
  return (negative ? "-" : "+") + digits;
}

}  // namespace

// Once for every amount converted: plain loops, no search through a set.
bool HasMoreDecimals(std::string_view stored, int decimals) {
  const std::size_t point = stored.find('.');
  if (point == std::string_view::npos) return false;
  std::size_t end = point + 1;
  while (end < stored.size() && stored[end] >= '0' && stored[end] <= '9') ++end;
  for (std::size_t at = end; at < stored.size(); ++at)
    if (stored[at] != ' ') return false;  // an exponent or other text after the digits
  // Digits other than 0 past the `decimals`th.
  for (std::size_t at = point + 1 + static_cast<std::size_t>(decimals); at < end; ++at)
    if (stored[at] != '0') return true;
  return false;
}

void TallyRounding(std::string_view before, std::string_view after, RoundingTally& tally) {
  Parts old_parts, new_parts;
  if (!ExactParts(before, &old_parts) || !ExactParts(after, &new_parts)) return;
  // Rounding moves the whole part by one at most.
  const std::int64_t wholes = new_parts.whole - old_parts.whole;
  if (wholes < -1 || wholes > 1) return;
  ++tally.entries;
  tally.difference += wholes * kUnit + (new_parts.fraction - old_parts.fraction);
}

std::string RoundingNote(const RoundingTally& tally, std::string_view field, int decimals) {
  if (tally.entries == 0) return {};
  const std::string kept = std::to_string(decimals);
  return std::to_string(tally.entries) + (tally.entries == 1 ? " entry" : " entries") +
         " had more than " + kept + " decimals in " + std::string(field) + ": rounding " +
         (tally.entries == 1 ? "it" : "them") + " to " + kept + " changed the total by " +
         Decimal(tally.difference);
}

}  // namespace convert
