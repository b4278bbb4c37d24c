/*
 * Checks stored_name against folders simulated by callbacks, with no volume or disk. The
 * parameterized cases each give a segment and the short names already taken, then compare the
 * whole stored result; a separate test covers refused names and a failing lookup.
 */
#include "fat/short_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace dovrel {
namespace {

// `text`: 11 characters, as the entry holds them.
ShortName short_name_of(const char* text) {
  ShortName name{};
  // Copies 11 characters without looking for a terminator, so the padding spaces must be spelled
  // out; a shorter literal would be read past its end.
  for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<std::uint8_t>(text[i]);
  return name;
}

struct StoredCase {
  const char* what;
  std::u16string segment;
  ShortNameSet in_use;
  const char* short_name;  // as the entry holds it
  bool long_name;
  std::uint8_t case_flags;
};

// GoogleTest prints the parameter with this, so a failing case shows its description.
std::ostream& operator<<(std::ostream& out, const StoredCase& c) { return out << c.what; }

class StoredNameTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredNameTest, ShortNameAndLongName) {
  const StoredCase& c = GetParam();
  // With LONGFI~1TXT in the set this answers Ok for it and NoFile for LONGFI~2TXT, so the choice
  // moves on to the second alias.
  const auto in_use = [&c](const ShortName& name) { return c.in_use.contains(name) ? Ok : NoFile; };
  const std::optional<StoredName> stored = stored_name(c.segment, in_use);
  ASSERT_TRUE(stored.has_value());
  // The spelling survives even without long entries: readme.txt comes back in lower case though
  // its short name is in capitals.
  EXPECT_EQ(stored->name, c.segment);
  EXPECT_EQ(stored->short_name, short_name_of(c.short_name));
  EXPECT_EQ(stored->long_name, c.long_name);
  EXPECT_EQ(stored->case_flags, c.case_flags);
}

INSTANTIATE_TEST_SUITE_P(
    ShortName, StoredNameTest,
    ::testing::Values(
        StoredCase{"an 8.3 name", u"README.TXT", {}, "README  TXT", false, 0},
        StoredCase{"lower case in flags", u"readme.txt", {}, "README  TXT", false, 0x18},
        // A name its short name spells owns it, whoever else wants it.
        StoredCase{"owner keeps its name", u"ReadMe.txt", {short_name_of("README  TXT")},
                   "README  TXT", true, 0},
        StoredCase{"long name, first alias", u"longfilename.txt", {}, "LONGFI~1TXT", true, 0},
        StoredCase{"long name, alias in use", u"longfilename.txt",
                   {short_name_of("LONGFI~1TXT")}, "LONGFI~2TXT", true, 0},
        StoredCase{"replaced character", u"a+b.txt", {}, "A_B~1   TXT", true, 0}));

TEST(ShortName, RefusedNamesAndFailuresGiveNone) {
  const auto free = [](const ShortName&) { return NoFile; };
  EXPECT_FALSE(stored_name(u"a*b.txt", free).has_value());
  EXPECT_FALSE(stored_name(u"..", free).has_value());
  EXPECT_FALSE(stored_name(u"a/b", free).has_value());
  const auto failing = [](const ShortName&) { return DiskError; };
  // This name needs an alias, so the callback is asked, and its DiskError ends the choice with no
  // name.
  EXPECT_FALSE(stored_name(u"longfilename.txt", failing).has_value());
  // An 8.3 name asks nobody.
  EXPECT_TRUE(stored_name(u"README.TXT", failing).has_value());
}

}  // namespace
}  // namespace dovrel
