#include "fat/name_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace dovrel {
namespace {

class ParseSegment : public ::testing::Test {
 protected:
  ParseSegment() {
    volume.name_buffer = &buffer;
    cursor.volume = &volume;
  }

  FsResult parse(const std::string& path) {
    held = path;
    position = held.c_str();
    return parse_segment(cursor, position);
  }

  std::u16string long_name() const {
    std::u16string text;
    for (std::size_t i = 0; i <= MaxNameUnits && buffer.units[i] != 0; ++i) {
      text.push_back(static_cast<char16_t>(buffer.units[i]));
    }
    return text;
  }

  std::string short_name() const {
    return std::string(cursor.short_name.begin(), cursor.short_name.end());
  }

  FatVolume volume;
  NameBuffer buffer;
  DirCursor cursor;
  std::string held;
  const char* position = nullptr;
};

struct SegmentCase {
  const char* segment;
  std::u16string long_name;
  const char* short_name;
  std::uint8_t status;
};

TEST_F(ParseSegment, NamesAndStatusOfLastSegment) {
  const SegmentCase cases[] = {
      {"readme.txt", u"readme.txt", "README  TXT", 0x1C},
      {"README.txt", u"README.txt", "README  TXT", 0x14},
      {"readme.TXT", u"readme.TXT", "README  TXT", 0x0C},
      {"README.TXT", u"README.TXT", "README  TXT", 0x04},
      {"ReadMe.txt", u"ReadMe.txt", "README  TXT", 0x06},
      {"readme.Txt", u"readme.Txt", "README  TXT", 0x06},
      {"longfilename.txt", u"longfilename.txt", "LONGFILETXT", 0x07},
      {"a.b.c", u"a.b.c", "AB      C  ", 0x07},
      {"ab..c", u"ab..c", "AB      C  ", 0x07},
      {"abc def.txt", u"abc def.txt", "ABCDEF  TXT", 0x07},
      {".profile", u".profile", "PROFILE    ", 0x07},
      {"  x", u"  x", "X          ", 0x07},
      {".abcdefghij", u".abcdefghij", "ABCDEFGH   ", 0x07},
      {"abcdefgh.txt", u"abcdefgh.txt", "ABCDEFGHTXT", 0x1C},
      {"abcdefghi", u"abcdefghi", "ABCDEFGH   ", 0x07},
      {"abcdefghijk.tx", u"abcdefghijk.tx", "ABCDEFGHTX ", 0x07},
      {"a.html", u"a.html", "A       HTM", 0x07},
      {"x+y", u"x+y", "X_Y        ", 0x07},
      {"a[1],;=]", u"a[1],;=]", "A_1_____   ", 0x07},
      {"name. ", u"name", "NAME       ", 0x0C},
      {"a.txt...", u"a.txt", "A       TXT", 0x1C},
      {"abc", u"abc", "ABC        ", 0x0C},
      {"ABC", u"ABC", "ABC        ", 0x04},
      {"1234.56", u"1234.56", "1234    56 ", 0x04},
      {"a b", u"a b", "AB         ", 0x07},
      {"-$_~!.@", u"-$_~!.@", "-$_~!   @  ", 0x04},
      {".", u".", ".          ", 0x24},
      {"..", u"..", "..         ", 0x24},
      // Non-ASCII characters need long entries but keep the short name exact.
      {"\x82.t", u"\u00E9.t", "E       T  ", 0x06},
      // σ (0xE5) first is upper-cased to Σ (0xE4), as Windows does: 0xE5 would mark the entry
      // deleted, and its stand-in 0x05 loses the long name in some readers. Elsewhere it stays.
      {"\xE5x", u"\u03C3x", "\xE4X         ", 0x06},
      {".\xE5x", u".\u03C3x", "\xE4X         ", 0x07},
      {"a.\xE5", u"a.\u03C3", "A       \xE5  ", 0x06},
      {"\x81.t", u"\u00FC.t", "\x9A       T  ", 0x06},
      {"x\xE5", u"x\u03C3", "X\xE5         ", 0x06},
      {"\x8E", u"\u00C4", "\x8E          ", 0x06},
  };
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.segment);
    ASSERT_EQ(parse(c.segment), Ok);
    EXPECT_EQ(long_name(), c.long_name);
    EXPECT_EQ(short_name(), std::string(c.short_name, 11));
    EXPECT_EQ(cursor.name_status, c.status);
    EXPECT_EQ(*position, '\0');
  }
}

TEST_F(ParseSegment, RefusedSegments) {
  const char* refused[] = {"", " ", "...", ". .", " . ", "a*b", "a:b", "a\"b", "a<b",
                           "a>b", "a?b", "a|b", "a\x7F" "b", "/"};
  for (const char* segment : refused) {
    EXPECT_EQ(parse(segment), InvalidName) << '"' << segment << '"';
  }
}

TEST_F(ParseSegment, SegmentLengthLimit) {
  ASSERT_EQ(parse(std::string(255, 'a')), Ok);
  EXPECT_EQ(long_name(), std::u16string(255, u'a'));
  EXPECT_EQ(buffer.units[255], 0);
  EXPECT_EQ(short_name(), "AAAAAAAA   ");
  EXPECT_EQ(cursor.name_status, NameLast | NameNeedsLong | NameLossy);

  EXPECT_EQ(parse(std::string(256, 'a')), InvalidName);
  // Trailing dots are counted before they are removed.
  EXPECT_EQ(parse(std::string(255, 'a') + "."), InvalidName);
  // Separators do not count.
  EXPECT_EQ(parse(std::string(255, 'a') + "//"), Ok);
}

TEST_F(ParseSegment, SeparatorsEndSegmentAndAreSkipped) {
  ASSERT_EQ(parse("a/b"), Ok);
  EXPECT_EQ(long_name(), u"a");
  EXPECT_EQ(cursor.name_status, NameBodyLower);
  EXPECT_STREQ(position, "b");

  ASSERT_EQ(parse("a//\\b"), Ok);
  EXPECT_STREQ(position, "b");

  ASSERT_EQ(parse("../x"), Ok);
  EXPECT_EQ(cursor.name_status, NameDot);
  EXPECT_STREQ(position, "x");

  // A byte below 0x20 ends the path, whatever follows it.
  ASSERT_EQ(parse("AB\x1F" "CD"), Ok);
  EXPECT_EQ(long_name(), u"AB");
  EXPECT_EQ(cursor.name_status, NameLast);
}

TEST_F(ParseSegment, TrailingSeparatorLeavesAnEmptyLastSegment) {
  ASSERT_EQ(parse("DIR/"), Ok);
  EXPECT_EQ(long_name(), u"DIR");
  EXPECT_EQ(cursor.name_status, 0);
  EXPECT_EQ(*position, '\0');
  EXPECT_EQ(parse_segment(cursor, position), InvalidName);
}

TEST_F(ParseSegment, WalksAPathSegmentBySegment) {
  held = "docs\\Sub Dir/file.TXT";
  position = held.c_str();
  ASSERT_EQ(parse_segment(cursor, position), Ok);
  EXPECT_EQ(short_name(), "DOCS       ");
  EXPECT_EQ(cursor.name_status, NameBodyLower);
  ASSERT_EQ(parse_segment(cursor, position), Ok);
  EXPECT_EQ(long_name(), u"Sub Dir");
  EXPECT_EQ(short_name(), "SUBDIR     ");
  EXPECT_EQ(cursor.name_status, NameLossy | NameNeedsLong);
  ASSERT_EQ(parse_segment(cursor, position), Ok);
  EXPECT_EQ(long_name(), u"file.TXT");
  EXPECT_EQ(cursor.name_status, NameLast | NameBodyLower);
}

// UTF-16 paths carry names in any script. The long name is the path's units as they stand; a
// character that code page 437 has is treated as in a code page 437 path, one it lacks becomes
// "_" and makes the short name inexact (a surrogate pair counts as one character).
class ParseUtf16Segment : public ParseSegment {
 protected:
  FsResult parse16(const std::u16string& path) {
    held16 = path;
    position16 = held16.c_str();
    return parse_segment(cursor, position16);
  }
  std::u16string held16;
  const char16_t* position16 = nullptr;
};

struct Utf16SegmentCase {
  std::u16string segment;
  const char* short_name;
  std::uint8_t status;
};

TEST_F(ParseUtf16Segment, NamesInAnyScript) {
  const Utf16SegmentCase cases[] = {
      // Code page 437 characters: as from code page 437 bytes.
      {u"readme.txt", "README  TXT", 0x1C},
      {u"ReadMe.txt", "README  TXT", 0x06},
      {u"\u00E9.t", "E       T  ", 0x06},
      {u"\u03C3x", "\xE4X         ", 0x06},
      {u"\u03A3x", "\xE4X         ", 0x06},
      {u"\u03C3\u03C3.\u03C3", "\xE4\xE5      \xE5  ", 0x06},
      {u"x+y", "X_Y        ", 0x07},
      // Characters code page 437 lacks: "_", inexact.
      {u"\u041F\u0440\u0438\u0432\u0435\u0442.txt", "______  TXT", 0x07},    // Привет.txt
      {u"\u65E5\u672C.txt", "__      TXT", 0x07},                            // 日本.txt
      {u"x\u20ACy", "X_Y        ", 0x07},                                    // x€y
      {u"\u0394\u03B1", "_\xE0         ", 0x07},  // Δα: code page 437 has α, not Δ
      {u"a.\u05D0", "A       _  ", 0x07},                                    // an extension in Hebrew
      // One pair, one "_": the body keeps its room for what follows.
      {u"\U0001F600.txt", "_       TXT", 0x07},
      {u"ab\U0001F600cdefgh", "AB_CDEFG   ", 0x07},
      {u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
       "________   ", 0x07},
      // Half a pair is no character either.
      {u"a\xD800" u"b", "A_B        ", 0x07},
      // Combining marks are characters of their own: NFD stays as it is.
      {u"e\u0301.txt", "E_      TXT", 0x07},
  };
  for (const Utf16SegmentCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.segment));
    ASSERT_EQ(parse16(c.segment), Ok);
    EXPECT_EQ(long_name(), c.segment);
    EXPECT_EQ(short_name(), std::string(c.short_name, 11));
    EXPECT_EQ(cursor.name_status, c.status);
    EXPECT_EQ(*position16, u'\0');
  }
}

TEST_F(ParseUtf16Segment, RefusedAndLimits) {
  // U+FFFF is refused anywhere: readers take it for the padding behind a long name's end.
  for (const std::u16string& segment : {std::u16string(u"a*b"), std::u16string(u"a\x7F"),
                                        std::u16string(u"\u4E2D?"), std::u16string(u" . "),
                                        std::u16string(u"\xFFFF"), std::u16string(u"a\xFFFF" u"b.txt"),
                                        std::u16string(12, u'x') + u"\xFFFF",
                                        std::u16string(13, u'x') + u"\xFFFF"}) {
    EXPECT_EQ(parse16(segment), InvalidName) << ::testing::PrintToString(segment);
  }
  // Every unit counts: a pair at the edge fits at 255 units, not at 256.
  const std::u16string pair = u"\U0001F600";
  ASSERT_EQ(parse16(std::u16string(253, u'a') + pair), Ok);
  EXPECT_EQ(long_name().size(), 255u);
  EXPECT_EQ(parse16(std::u16string(254, u'a') + pair), InvalidName);
  EXPECT_EQ(parse16(std::u16string(256, u'\u4E2D')), InvalidName);
  // Separators and the end of the path read as in a code page 437 path.
  ASSERT_EQ(parse16(u"\u65E5//\\b"), Ok);
  EXPECT_EQ(long_name(), u"\u65E5");
  EXPECT_EQ(std::u16string(position16), u"b");
  ASSERT_EQ(parse16(u"\u65E5\x1F" u"x"), Ok);
  EXPECT_EQ(cursor.name_status & NameLast, NameLast);
}

}  // namespace
}  // namespace dovrel
