#include "platform/host_names.h"

#include <gtest/gtest.h>

#include <string>

namespace dovrel {
namespace {

struct NameCase {
  std::string utf8;
  std::string oem;
};

TEST(HostTextToOem, CharactersOfCodePage437) {
  const NameCase cases[] = {
      {"", ""},
      {"README.TXT", "README.TXT"},
      {"a b~c!", "a b~c!"},
      {"\x7F", "\x7F"},                      // DEL passes as itself
      {"\xC3\xA9", "\x82"},                  // é
      {"\xC3\xBC", "\x81"},                  // ü
      {"\xC3\xB1", "\xA4"},                  // ñ
      {"\xC3\x91", "\xA5"},                  // Ñ
      {"\xC3\x9F", "\xE1"},                  // ß
      {"\xC2\xA3", "\x9C"},                  // £
      {"\xC3\x84", "\x8E"},                  // Ä
      {"\xC2\xBD", "\xAB"},                  // ½
      {"\xC2\xA0", "\xFF"},                  // no-break space
      {"\xCF\x83", "\xE5"},                  // σ
      {"\xE2\x94\x80", "\xC4"},              // box drawing, a three-byte sequence
      {"\xE2\x82\xA7", "\x9E"},              // peseta sign
      {"Stra\xC3\x9F" "e.txt", "Stra\xE1" "e.txt"},
      {"caf\xC3\xA9 \xC3\xBC" "ber", "caf\x82 \x81" "ber"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.utf8);
    const auto oem = host_text_to_oem(c.utf8);
    ASSERT_TRUE(oem.has_value());
    EXPECT_EQ(*oem, c.oem);
  }
}

// A name is refused as a whole rather than stored with a replaced character.
TEST(HostTextToOem, RefusesWhatCodePage437Lacks) {
  const std::string cases[] = {
      "\xE2\x82\xAC",             // €
      "price \xE2\x82\xAC" "5",   // € inside a name
      "\xE4\xB8\xAD",             // a CJK character
      "\xC5\x92",                 // Œ
      "\xE2\x98\xBA",             // ☺: its code page 437 glyph sits on byte 0x01, not reached
      "\xF0\x9F\x98\x80",         // outside the basic plane
      std::string("a\0b", 3),     // an embedded NUL
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(host_text_to_oem(text).has_value());
  }
}

TEST(HostTextToOem, RefusesInvalidUtf8) {
  const std::string cases[] = {
      "\xC0\xAF",              // overlong "/"
      "\xC1\xBF",              // overlong two-byte
      "\xE0\x80\xAF",          // overlong three-byte "/"
      "\xE0\x9F\xBF",          // overlong three-byte, highest
      "\xF0\x8F\xBF\xBF",      // overlong four-byte
      "\x80",                  // lone continuation byte
      "a\xBF" "b",             // continuation byte inside a name
      "\xED\xA0\x80",          // high surrogate
      "\xED\xBF\xBF",          // low surrogate
      "\xED\xA0\xBD\xED\xB8\x80",  // a surrogate pair spelled in UTF-8
      "\xC3",                  // truncated two-byte
      "\xE2\x94",              // truncated three-byte
      "\xC3" "A",              // lead byte followed by a non-continuation
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five-byte form
      "\xFE",
      "\xFF",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_FALSE(host_text_to_oem(text).has_value());
  }
}

TEST(OemToHostText, Samples) {
  EXPECT_EQ(oem_to_host_text(""), "");
  EXPECT_EQ(oem_to_host_text("Readme.txt"), "Readme.txt");
  EXPECT_EQ(oem_to_host_text("\x82"), "\xC3\xA9");
  EXPECT_EQ(oem_to_host_text("\x90"), "\xC3\x89");
  EXPECT_EQ(oem_to_host_text("\xC4"), "\xE2\x94\x80");
  EXPECT_EQ(oem_to_host_text("\xE1"), "\xC3\x9F");
  EXPECT_EQ(oem_to_host_text("\xFF"), "\xC2\xA0");
}

TEST(OemToHostText, EveryByteRoundTrips) {
  for (unsigned byte = 1; byte <= 0xFF; ++byte) {
    const std::string oem(1, static_cast<char>(byte));
    const auto back = host_text_to_oem(oem_to_host_text(oem));
    ASSERT_TRUE(back.has_value()) << std::hex << byte;
    EXPECT_EQ(*back, oem) << std::hex << byte;
  }
}

TEST(OemToHostText, WholeNameRoundTrips) {
  std::string oem;
  for (unsigned byte = 0x20; byte <= 0xFF; ++byte) oem += static_cast<char>(byte);
  const auto back = host_text_to_oem(oem_to_host_text(oem));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, oem);
}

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
