#include "fat/oem_text.h"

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

}  // namespace
}  // namespace dovrel
