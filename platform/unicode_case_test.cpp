/*
 * Checks the case pairs from three sides: chosen units with their expected results, the difference
 * between unicode_upper and long_name_upper over the whole 16-bit range, and the shape of the two
 * parallel lists. The last test feeds the lists back through unicode_upper, so that order, pairing
 * and lookup are checked against one another.
 */
#include "platform/unicode_case.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dovrel {
namespace {

struct UnitCase {
  std::uint16_t in;
  std::uint16_t out;
};

TEST(UnicodeCase, UnicodeUpperSamples) {
  // Many samples sit at the end of a run or right beside it: 0x017E gives 0x017D while 0x017F
  // stays, and 0x03C2 stays between two Greek runs.
  const UnitCase cases[] = {
      {0x0000, 0x0000}, {0x0061, 0x0041}, {0x007A, 0x005A}, {0x0041, 0x0041}, {0x007B, 0x007B},
      {0x00A1, 0x0021}, {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1}, {0x00A4, 0x00A4}, {0x00A5, 0xFFE5},
      {0x00AC, 0xFFE2}, {0x00AF, 0xFFE3}, {0x00B5, 0x00B5}, {0x00DF, 0x00DF}, {0x00E0, 0x00C0},
      {0x00E9, 0x00C9}, {0x00F7, 0x00F7}, {0x00FE, 0x00DE}, {0x00FF, 0x0178}, {0x0101, 0x0100},
      {0x0131, 0x0130}, {0x0137, 0x0136}, {0x0138, 0x0138}, {0x0139, 0x0139}, {0x013A, 0x0139},
      {0x0148, 0x0147}, {0x0149, 0x0149}, {0x014B, 0x014A}, {0x0177, 0x0176}, {0x017E, 0x017D},
      {0x017F, 0x017F}, {0x0192, 0x0191}, {0x03B1, 0x0391}, {0x03C1, 0x03A1}, {0x03C2, 0x03C2},
      {0x03C3, 0x03A3}, {0x03CA, 0x03AA}, {0x03CB, 0x03CB}, {0x0430, 0x0410}, {0x044F, 0x042F},
      {0x0450, 0x0450}, {0x0451, 0x0401}, {0x045C, 0x040C}, {0x045D, 0x045D}, {0x045F, 0x040F},
      {0x2170, 0x2160}, {0x217F, 0x216F}, {0xFF41, 0xFF21}, {0xFF5A, 0xFF3A}, {0xFF5B, 0xFF5B},
      {0xFFFF, 0xFFFF},
  };
  for (const UnitCase& c : cases) EXPECT_EQ(unicode_upper(c.in), c.out) << std::hex << c.in;
}

// Long names compare through the case pairs but those that pair no letter with its capital:
// every other unit upper-cases as unicode_upper has it, so no name told apart before is one now.
TEST(UnicodeCase, LongNameUpperLeavesTheSignPairsAndDotlessI) {
  for (const std::uint16_t unit : {0x00A1, 0x00A2, 0x00A3, 0x00A5, 0x00AC, 0x00AF, 0x0131}) {
    // Without this check the next one could pass for a unit that has no pair at all.
    EXPECT_NE(unicode_upper(unit), unit) << std::hex << unit;
    EXPECT_EQ(long_name_upper(unit), unit) << std::hex << unit;
  }
  int differing = 0;
  // The counter is 32 bits wide, since a 16-bit one would wrap from 0xFFFF to 0 and the loop would
  // not end.
  for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const auto u = static_cast<std::uint16_t>(unit);
    if (long_name_upper(u) != unicode_upper(u)) {
      ++differing;
      EXPECT_EQ(long_name_upper(u), u) << std::hex << unit;
    }
  }
  // The seven units listed above differ already, so one more anywhere in the range breaks the
  // count.
  EXPECT_EQ(differing, 7);
  EXPECT_EQ(long_name_upper(u'a'), u'A');
  EXPECT_EQ(long_name_upper(0x0436), 0x0416);  // ж, Ж
}

TEST(UnicodeCase, CasePairListsAreWellFormed) {
  for (std::size_t k = 0; k < CasePairCount; ++k) {
    EXPECT_NE(unicode_lower_list[k], 0) << k;
    EXPECT_NE(unicode_upper_list[k], unicode_lower_list[k]) << k;
    if (k > 0) {
      // Strictly ascending, because unicode_upper searches by halves; of two equal units it would
      // find only the first.
      EXPECT_LT(unicode_lower_list[k - 1], unicode_lower_list[k]) << k;
    }
    EXPECT_EQ(unicode_upper(unicode_lower_list[k]), unicode_upper_list[k]) << k;
    // No upper-case unit is itself a lower-case one, so upper-casing twice changes nothing.
    EXPECT_EQ(unicode_upper(unicode_upper_list[k]), unicode_upper_list[k]) << k;
  }
  EXPECT_EQ(unicode_lower_list[CasePairCount], 0);
  EXPECT_EQ(unicode_upper_list[CasePairCount], 0);
}

}  // namespace
}  // namespace dovrel
