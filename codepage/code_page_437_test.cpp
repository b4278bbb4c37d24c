#include "codepage/code_page_437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>

namespace dovrel {
namespace {

struct UnitCase {
  std::uint16_t in;
  std::uint16_t out;
};

TEST(CodePage437, OemToUnicodeSamples) {
  const UnitCase cases[] = {
      {0x00, 0x0000}, {0x41, 0x0041}, {0x7F, 0x007F}, {0x80, 0x00C7}, {0x82, 0x00E9},
      {0x9E, 0x20A7}, {0xB3, 0x2502}, {0xE1, 0x00DF}, {0xE5, 0x03C3}, {0xFF, 0x00A0},
  };
  for (const UnitCase& c : cases) {
    EXPECT_EQ(oem_to_unicode(static_cast<std::uint8_t>(c.in)), c.out) << std::hex << c.in;
  }
}

// The host's own converter is an independent copy of the published mapping.
TEST(CodePage437, TableAgreesWithHostConverter) {
  iconv_t converter = iconv_open("UTF-16LE", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter on this host";
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* in_ptr = in;
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    ASSERT_NE(iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<std::size_t>(-1));
    ASSERT_EQ(out_left, 2u);
    EXPECT_EQ(oem_to_unicode(static_cast<std::uint8_t>(byte)), out[0] | (out[1] << 8))
        << std::hex << byte;
  }
  iconv_close(converter);
}

TEST(CodePage437, TableUnitsAreDistinctAndNotAscii) {
  std::set<std::uint16_t> seen(cp437_to_unicode.begin(), cp437_to_unicode.end());
  EXPECT_EQ(seen.size(), 128u);
  EXPECT_GE(*seen.begin(), 0x80);
}

TEST(CodePage437, EveryByteRoundTrips) {
  for (unsigned byte = 0; byte <= 0xFF; ++byte) {
    EXPECT_EQ(unicode_to_oem(oem_to_unicode(static_cast<std::uint8_t>(byte))), byte) << byte;
  }
}

TEST(CodePage437, UnicodeToOemSamples) {
  const UnitCase cases[] = {
      {0x0041, 0x41}, {0x007F, 0x7F}, {0x00C7, 0x80}, {0x03C3, 0xE5}, {0x00A0, 0xFF},
      {0x0178, 0x00},  // Y with diaeresis exists only in small form
      {0x20AC, 0x00},  // euro sign
      {0x00C0, 0x00},  // A grave
      {0xFFFF, 0x00},
  };
  for (const UnitCase& c : cases) EXPECT_EQ(unicode_to_oem(c.in), c.out) << std::hex << c.in;
}

TEST(CodePage437, OemUpperChangesExactlyTheListedBytes) {
  const UnitCase changed[] = {
      {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
      {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
      {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55},
      {0xA4, 0xA5},
  };
  std::set<unsigned> listed;
  for (const UnitCase& c : changed) {
    EXPECT_EQ(oem_upper(static_cast<std::uint8_t>(c.in)), c.out) << std::hex << c.in;
    listed.insert(c.in);
  }
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    if (!listed.count(byte)) {
      EXPECT_EQ(oem_upper(static_cast<std::uint8_t>(byte)), byte) << byte;
    }
  }
  EXPECT_EQ(oem_upper('a'), 'A');
  EXPECT_EQ(oem_upper('z'), 'Z');
  EXPECT_EQ(oem_upper('Q'), 'Q');
  EXPECT_EQ(oem_upper('_'), '_');
}

TEST(CodePage437, UnicodeUpperSamples) {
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
TEST(CodePage437, LongNameUpperLeavesTheSignPairsAndDotlessI) {
  for (const std::uint16_t unit : {0x00A1, 0x00A2, 0x00A3, 0x00A5, 0x00AC, 0x00AF, 0x0131}) {
    EXPECT_NE(unicode_upper(unit), unit) << std::hex << unit;
    EXPECT_EQ(long_name_upper(unit), unit) << std::hex << unit;
  }
  int differing = 0;
  for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const auto u = static_cast<std::uint16_t>(unit);
    if (long_name_upper(u) != unicode_upper(u)) {
      ++differing;
      EXPECT_EQ(long_name_upper(u), u) << std::hex << unit;
    }
  }
  EXPECT_EQ(differing, 7);
  EXPECT_EQ(long_name_upper(u'a'), u'A');
  EXPECT_EQ(long_name_upper(0x0436), 0x0416);  // ж, Ж
}

TEST(CodePage437, CasePairListsAreWellFormed) {
  for (std::size_t k = 0; k < CasePairCount; ++k) {
    EXPECT_NE(unicode_lower_list[k], 0) << k;
    EXPECT_NE(unicode_upper_list[k], unicode_lower_list[k]) << k;
    if (k > 0) {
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
