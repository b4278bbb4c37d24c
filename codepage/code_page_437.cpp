#include "codepage/code_page_437.h"

#include <algorithm>

namespace dovrel {

const std::array<std::uint16_t, 128> cp437_to_unicode = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

namespace {

struct ByteMapping {
  std::uint8_t from;
  std::uint8_t to;
};

// Every byte of 0x80-0xFF is its own upper case but these. Several small letters lose their
// accent (0x82 becomes "E", not 0x90), as the short names of the target have always had it.
constexpr ByteMapping upper_exceptions[] = {
    {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
    {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
    {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F},
    {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
    {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5},
};

constexpr std::array<std::uint8_t, 128> make_upper_table() {
  std::array<std::uint8_t, 128> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(0x80 + i);
  for (const ByteMapping& mapping : upper_exceptions) table[mapping.from - 0x80] = mapping.to;
  return table;
}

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

const std::array<std::uint8_t, 128> cp437_upper = make_upper_table();
const CaseList unicode_lower_list = make_case_list(false);
const CaseList unicode_upper_list = make_case_list(true);

std::uint16_t oem_to_unicode(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  return cp437_to_unicode[byte - 0x80];
}

std::uint8_t unicode_to_oem(std::uint16_t unit) {
  if (unit < 0x80) return static_cast<std::uint8_t>(unit);
  for (std::size_t i = 0; i < cp437_to_unicode.size(); ++i) {
    if (cp437_to_unicode[i] == unit) return static_cast<std::uint8_t>(0x80 + i);
  }
  return 0;
}

std::uint8_t oem_upper(std::uint8_t byte) {
  if (byte >= 0x80) return cp437_upper[byte - 0x80];
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 'a' + 'A');
  return byte;
}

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
