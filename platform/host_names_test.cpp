#include "platform/host_names.h"

#include <gtest/gtest.h>

#include <string>

namespace dovrel {
namespace {

// A host name reaches the volume as its UTF-16 units: as the host spells it, pairs beyond U+FFFF.
TEST(HostNameUnits, UnitForUnit) {
  const struct {
    std::string utf8;
    std::u16string units;
  } cases[] = {
      {"README.TXT", u"README.TXT"},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"e\xCC\x81", u"e\u0301"},                                   // NFD stays NFD
      {"\xF0\x9F\x98\x80.txt", u"\xD83D\xDE00.txt"},                // one pair
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},                        // U+10FFFF
      {"\xEF\xBF\xBE", u"\xFFFE"},  // a noncharacter, but no unit a reader takes for padding
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    const HostNameUnits name = host_name_units(c.utf8);
    EXPECT_EQ(name.problem, "");
    EXPECT_EQ(name.units, c.units);
  }
}

TEST(HostNameUnits, RefusesWhatIsNoName) {
  const std::string invalid[] = {
      "bad\xFF", "cut\xE6\x97", "\xC0\xAF", "\xF5\x80\x80\x80", "\x80", "\xF0\x9F\x98",
  };
  for (const std::string& text : invalid) {
    SCOPED_TRACE(escaped_host_text(text));
    const HostNameUnits name = host_name_units(text);
    EXPECT_EQ(name.problem, "its name is not valid UTF-8");
    EXPECT_TRUE(name.units.empty());
  }
  // U+FFFF is valid UTF-8, but a long name can not carry it: readers take it for padding.
  for (const std::string& text : {std::string("\xEF\xBF\xBF"), std::string("a\xEF\xBF\xBF" "b.txt"),
                                  std::string(12, 'x') + "\xEF\xBF\xBF"}) {
    SCOPED_TRACE(escaped_host_text(text));
    const HostNameUnits name = host_name_units(text);
    EXPECT_EQ(name.problem, "its name holds U+FFFF, a noncharacter that FAT readers take for the "
                            "padding behind a long name's end, which a FAT volume can not hold");
    EXPECT_TRUE(name.units.empty());
  }
  // Half a pair written on its own: on Windows the listing writes a lone surrogate of a wide
  // name so, and it is named as such; elsewhere it is no UTF-8.
  const HostNameUnits half = host_name_units("a\xED\xA0\x80");
#ifdef _WIN32
  EXPECT_EQ(half.problem,
            "its name holds U+D800, half of a surrogate pair without its other half, which is no "
            "character");
#else
  EXPECT_EQ(half.problem, "its name is not valid UTF-8");
#endif
}

TEST(EscapedHostText, BytesThatAreNoUtf8AreWrittenOut) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"caf\xE9.txt", "caf\\xe9.txt"},
      {"\xE6\x97" "x", "\\xe6\\x97x"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
#ifndef _WIN32
      // A backslash typed in a name is told apart from an escaped byte.
      {"a\\xff\xFF", "a\\\\xff\\xff"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(escaped_host_text(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace dovrel
