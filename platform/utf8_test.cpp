/*
 * Checks append_utf16 against written-out units, joins pairs again with surrogate_pair_code, and
 * probes the surrogate ranges at their ends.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace dovrel {
namespace {

struct Utf16Case {
  std::uint32_t code;
  std::u16string units;
};

TEST(Utf16, CharactersBeyondThePlaneTakeAPairAndComeBack) {
  // 0x1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D, and its lower ten,
  // 0x200, give 0xDE00.
  const Utf16Case cases[] = {
      {0x41, u"\x0041"},           {0xFFFD, u"\xFFFD"},
      {0x10000, u"\xD800\xDC00"},  {0x1F600, u"\xD83D\xDE00"},
      {0x10FFFF, u"\xDBFF\xDFFF"},
  };
  for (const Utf16Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::u16string units;
    append_utf16(units, c.code);
    EXPECT_EQ(units, c.units);
    if (units.size() == 2) {
      EXPECT_TRUE(is_high_surrogate(units[0]));
      EXPECT_TRUE(is_low_surrogate(units[1]));
      EXPECT_EQ(surrogate_pair_code(units[0], units[1]), c.code);
    } else {
      EXPECT_FALSE(is_surrogate(units[0]));
    }
  }
}

TEST(Utf16, SurrogateRangesEndWhereTheyShould) {
  EXPECT_FALSE(is_surrogate(0xD7FF));
  EXPECT_TRUE(is_high_surrogate(0xD800) && is_high_surrogate(0xDBFF));
  // 0xDC00 is the first low surrogate, so the high range must stop right before it.
  EXPECT_FALSE(is_high_surrogate(0xDC00));
  EXPECT_TRUE(is_low_surrogate(0xDC00) && is_low_surrogate(0xDFFF));
  EXPECT_FALSE(is_low_surrogate(0xDBFF));
  EXPECT_FALSE(is_low_surrogate(0xE000));
  EXPECT_FALSE(is_surrogate(0xE000));
}

}  // namespace
}  // namespace dovrel
