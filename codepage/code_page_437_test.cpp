/*
 * Checks the code page 437 conversions by samples and by walking whole byte ranges. The table is
 * compared with the host's iconv where that knows the code page, then tested for the properties
 * the reverse lookup needs, and the upper-case map is held against a list written out here.
 */
#include "codepage/code_page_437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>

namespace dovrel {
namespace {

// Both sides are 16 bits wide so that one type serves either direction; byte inputs are narrowed
// at the call.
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
  // The target comes first, then the source. Naming the byte order keeps a byte-order mark out of
  // the output.
  iconv_t converter = iconv_open("UTF-16LE", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter on this host";
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    // iconv advances these pointers and lowers the counts, so they are set up afresh for each
    // byte.
    char* in_ptr = in;
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    ASSERT_NE(iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<std::size_t>(-1));
    // Two of the four bytes left means exactly one UTF-16 unit was written.
    ASSERT_EQ(out_left, 2u);
    // Low byte first: 0x80 gives C7 00, read as 0x00C7.
    EXPECT_EQ(oem_to_unicode(static_cast<std::uint8_t>(byte)), out[0] | (out[1] << 8))
        << std::hex << byte;
  }
  iconv_close(converter);
}

TEST(CodePage437, TableUnitsAreDistinctAndNotAscii) {
  std::set<std::uint16_t> seen(cp437_to_unicode.begin(), cp437_to_unicode.end());
  EXPECT_EQ(seen.size(), 128u);
  // A set is ordered, so its first element is the smallest. A unit below 0x80 would never be found
  // by unicode_to_oem, which returns those before it searches the table.
  EXPECT_GE(*seen.begin(), 0x80);
}

TEST(CodePage437, EveryByteRoundTrips) {
  for (unsigned byte = 0; byte <= 0xFF; ++byte) {
    // An absent unit yields 0, so a failed lookup shows up for every byte but 0 itself.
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
  // The other 103 bytes of the upper half must map to themselves, so an extra entry in the
  // exceptions fails here.
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    if (!listed.count(byte)) {
      EXPECT_EQ(oem_upper(static_cast<std::uint8_t>(byte)), byte) << byte;
    }
  }
  EXPECT_EQ(oem_upper('a'), 'A');
  EXPECT_EQ(oem_upper('z'), 'Z');
  EXPECT_EQ(oem_upper('Q'), 'Q');
  // The underscore lies between "Z" and "a", just outside the range that changes.
  EXPECT_EQ(oem_upper('_'), '_');
}

}  // namespace
}  // namespace dovrel
