#include "platform/unicode_case.h"

#include <algorithm>

namespace dovrel {

namespace {

// A run of case pairs: lower-case units first_lower, first_lower + step, ... last_lower, each
// upper-casing to the unit at the same distance from first_upper.
struct CaseRun {
  std::uint16_t first_lower;
  std::uint16_t last_lower;
  std::uint16_t step;
  std::uint16_t first_upper;
};

constexpr CaseRun case_runs[] = {
    {0x0061, 0x007A, 1, 0x0041},  // Latin a-z
    {0x00A1, 0x00A1, 1, 0x0021},  // inverted exclamation mark
    {0x00A2, 0x00A3, 1, 0xFFE0},  // cent, pound: their full-width forms
    {0x00A5, 0x00A5, 1, 0xFFE5},  // yen
    {0x00AC, 0x00AC, 1, 0xFFE2},  // not sign
    {0x00AF, 0x00AF, 1, 0xFFE3},  // macron
    {0x00E0, 0x00F6, 1, 0x00C0},  // Latin-1 letters
    {0x00F8, 0x00FE, 1, 0x00D8},
    {0x00FF, 0x00FF, 1, 0x0178},
    {0x0101, 0x0137, 2, 0x0100},  // Latin Extended-A, pairs with the capital first
    {0x013A, 0x0148, 2, 0x0139},
    {0x014B, 0x0177, 2, 0x014A},
    {0x017A, 0x017E, 2, 0x0179},
    {0x0192, 0x0192, 1, 0x0191},
    {0x03B1, 0x03C1, 1, 0x0391},  // Greek
    {0x03C3, 0x03CA, 1, 0x03A3},
    {0x0430, 0x044F, 1, 0x0410},  // Cyrillic
    {0x0451, 0x045C, 1, 0x0401},
    {0x045E, 0x045F, 1, 0x040E},
    {0x2170, 0x217F, 1, 0x2160},  // small Roman numerals
    {0xFF41, 0xFF5A, 1, 0xFF21},  // full-width a-z
};

using CaseList = std::array<std::uint16_t, CasePairCount + 1>;

// Lays the runs out as the two parallel lists; the last unit of each stays 0.
constexpr CaseList make_case_list(bool upper) {
  CaseList list{};
  std::size_t k = 0;
  for (const CaseRun& run : case_runs) {
    for (std::uint32_t lower = run.first_lower; lower <= run.last_lower; lower += run.step) {
      const std::uint32_t unit = upper ? run.first_upper + (lower - run.first_lower) : lower;
      list[k++] = static_cast<std::uint16_t>(unit);
    }
  }
  return list;
}

constexpr std::size_t count_case_pairs() {
  std::size_t count = 0;
  for (const CaseRun& run : case_runs) count += (run.last_lower - run.first_lower) / run.step + 1;
  return count;
}
static_assert(count_case_pairs() == CasePairCount);

}  // namespace

const CaseList unicode_lower_list = make_case_list(false);
const CaseList unicode_upper_list = make_case_list(true);

std::uint16_t unicode_upper(std::uint16_t unit) {
  // Every long-name comparison upper-cases each unit twice: ASCII, whose only pairs are a-z, is
  // answered at once, and the ascending list is searched by halves, not from its start.
  if (unit < 0x80) return unit >= 'a' && unit <= 'z' ? static_cast<std::uint16_t>(unit - 0x20) : unit;
  const auto* first = unicode_lower_list.data();
  const auto* last = first + CasePairCount;
  const auto* found = std::lower_bound(first, last, unit);
  if (found == last || *found != unit) return unit;
  return unicode_upper_list[static_cast<std::size_t>(found - first)];
}

std::uint16_t long_name_upper(std::uint16_t unit) {
  switch (unit) {
    // Signs the table pairs with another sign, and ı, whose capital is I, not İ. Leaving them
    // unpaired only tells apart names that were one before, so no name found today is missed.
    case 0x00A1: case 0x00A2: case 0x00A3: case 0x00A5: case 0x00AC: case 0x00AF: case 0x0131:
      return unit;
    default:
      return unicode_upper(unit);
  }
}

}  // namespace dovrel
