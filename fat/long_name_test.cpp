#include "fat/long_name.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/little_endian.h"

namespace dovrel {
namespace {

using Entry = std::array<std::uint8_t, 32>;
using Units = std::vector<std::uint16_t>;

NameBuffer name_of(const std::u16string& text) {
  NameBuffer name;
  for (std::size_t i = 0; i < text.size(); ++i) name.units[i] = text[i];
  return name;
}

const std::uint8_t* bytes_of(const char* short_name) {
  return reinterpret_cast<const std::uint8_t*>(short_name);
}

// The 13 name units of a long-name entry, in order.
Units units_of(const Entry& entry) {
  Units units;
  for (std::size_t offset : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
    units.push_back(load_le16(&entry[offset]));
  }
  return units;
}

Units text_units(const std::u16string& text) { return Units(text.begin(), text.end()); }

Entry stored(const NameBuffer& name, std::uint8_t ordinal, std::uint8_t checksum = 0x5A) {
  Entry entry;
  entry.fill(0xAA);  // every byte must be written
  lfn_store(name, entry.data(), ordinal, checksum);
  return entry;
}

TEST(ShortNameChecksum, KnownValues) {
  EXPECT_EQ(short_name_checksum(bytes_of("README  TXT")), 0x73);
  EXPECT_EQ(short_name_checksum(bytes_of("LONGFI~1TXT")), 0xD4);
}

TEST(LfnStore, FixedFields) {
  const Entry entry = stored(name_of(u"a.txt"), 1, 0x73);
  EXPECT_EQ(entry[11], 0x0F);
  EXPECT_EQ(entry[12], 0x00);
  EXPECT_EQ(entry[13], 0x73);
  EXPECT_EQ(entry[26], 0x00);
  EXPECT_EQ(entry[27], 0x00);
}

struct PieceCase {
  std::u16string name;
  std::uint8_t ordinal;
  std::uint8_t ordinal_byte;
  Units units;
};

TEST(LfnStore, PiecesOfTheName) {
  const std::u16string n13 = u"abcdefghijklm";
  const std::u16string n14 = n13 + u"N";
  const std::u16string n26 = n13 + u"NOPQRSTUVWXYZ";
  const std::u16string n255(255, u'x');
  const Units pad(11, 0xFFFF);

  auto joined = [](Units front, const Units& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
  };
  const PieceCase cases[] = {
      {u"a.txt", 1, 0x41, {'a', '.', 't', 'x', 't', 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                           0xFFFF, 0xFFFF}},
      {n13, 1, 0x41, text_units(n13)},
      {n14, 1, 0x01, text_units(n13)},
      {n14, 2, 0x42, joined({'N', 0}, pad)},
      {n26, 1, 0x01, text_units(n13)},
      {n26, 2, 0x42, text_units(u"NOPQRSTUVWXYZ")},
      {n255, 19, 0x13, text_units(std::u16string(13, u'x'))},
      {n255, 20, 0x54, joined(text_units(std::u16string(8, u'x')), {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name.size() << " units, ordinal " << int(c.ordinal));
    const Entry entry = stored(name_of(c.name), c.ordinal);
    EXPECT_EQ(entry[0], c.ordinal_byte);
    EXPECT_EQ(units_of(entry), c.units);
  }
}

class LfnCompare : public ::testing::Test {
 protected:
  // True when every piece of `written` compares equal against `searched`.
  static bool all_pieces_match(const std::u16string& written, const std::u16string& searched) {
    const NameBuffer source = name_of(written);
    const NameBuffer name = name_of(searched);
    const std::size_t pieces = (written.size() + 12) / 13;
    bool all = true;
    for (std::size_t ordinal = 1; ordinal <= pieces; ++ordinal) {
      all = all && lfn_compare(name, stored(source, static_cast<std::uint8_t>(ordinal)).data());
    }
    return all;
  }
};

TEST_F(LfnCompare, NamesAgainstWrittenEntries) {
  struct Case {
    std::u16string written;
    std::u16string searched;
    bool equal;
  };
  const std::u16string n13 = u"abcdefghijklm";
  const Case cases[] = {
      {u"README.TXT", u"Readme.txt", true},
      {u"readme.txt2", u"Readme.txt", false},  // the name ends where the entry holds "2"
      {u"readme.txt", u"readme.txt2", false},  // the entry ends before the name does
      {u"readme.txt", u"readme.tx", false},
      {u"a.txt", u"a.txt", true},
      {n13, n13, true},
      {n13, u"ABCDEFGHIJKLM", true},
      {n13, n13 + u"n", false},  // a full last piece: the name must end with it
      {n13 + u"n", n13 + u"N", true},
      {n13 + u"NOPQRSTUVWXYZ", n13 + u"nopqrstuvwxyz", true},
      {std::u16string(254, u'q'), std::u16string(254, u'Q'), true},
      {std::u16string(255, u'q'), std::u16string(255, u'Q'), true},  // can be found again
      {std::u16string(255, u'q'), std::u16string(254, u'q'), false},
      // Case folds only through the case pairs.
      {u"\u00C9t\u00C9", u"\u00E9t\u00E9", true},
      {u"\u0178", u"\u00FF", true},
      {u"\u039C", u"\u00B5", false},
      {u"SS", u"\u00DF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.written.size() << " / " << c.searched.size() << " units");
    EXPECT_EQ(all_pieces_match(c.written, c.searched), c.equal);
  }
}

TEST_F(LfnCompare, RefusesMalformedEntries) {
  const NameBuffer name = name_of(u"a.txt");
  Entry entry = stored(name, 1);
  ASSERT_TRUE(lfn_compare(name, entry.data()));

  Entry cluster_set = entry;
  cluster_set[27] = 0x01;
  EXPECT_FALSE(lfn_compare(name, cluster_set.data()));

  Entry no_padding = entry;
  store_le16(&no_padding[16], 0x0000);  // after the 0x0000 at unit 6 only 0xFFFF may follow
  EXPECT_FALSE(lfn_compare(name, no_padding.data()));
  store_le16(&no_padding[16], 'x');
  EXPECT_FALSE(lfn_compare(name, no_padding.data()));

  Entry sequence_zero = entry;
  sequence_zero[0] = 0x40;
  EXPECT_FALSE(lfn_compare(name, sequence_zero.data()));
}

TEST_F(LfnCompare, NeverReachesPastTheNameBuffer) {
  // A buffer full to its last unit, as no parsed name is: an entry that would put a character at
  // index 255 is refused even though the units agree.
  NameBuffer full;
  full.units.fill('q');
  Entry piece20 = stored(full, 20);
  ASSERT_EQ(units_of(piece20)[7], 'q');
  ASSERT_EQ(units_of(piece20)[8], 'q');  // index 255
  EXPECT_FALSE(lfn_compare(full, piece20.data()));

  // Pieces 21 and up, and the highest sequence number, start beyond the buffer.
  const NameBuffer name = name_of(std::u16string(255, u'q'));
  for (std::uint8_t ordinal : {0x15, 0x55, 0x3F, 0x7F}) {
    Entry entry = stored(name, 1);
    entry[0] = ordinal;
    EXPECT_FALSE(lfn_compare(name, entry.data())) << int(ordinal);
  }
}

struct AliasCase {
  const char* source;
  std::u16string name;
  std::uint32_t sequence;
  const char* alias;
};

TEST(MakeNumberedAlias, Aliases) {
  const AliasCase cases[] = {
      {"LONGFILETXT", u"longfilename.txt", 1, "LONGFI~1TXT"},
      {"LONGFILETXT", u"longfilename.txt", 2, "LONGFI~2TXT"},
      {"LONGFILETXT", u"longfilename.txt", 5, "LONGFI~5TXT"},
      {"LONGFILETXT", u"longfilename.txt", 6, "LON~185DTXT"},
      {"LONGFILETXT", u"longfilename.txt", 7, "LON~9674TXT"},
      {"LONGFILETXT", u"longfilename.txt", 99, "LON~D7E3TXT"},
      {"AB      C  ", u"a.b.c", 1, "AB~1    C  "},
      {"AB      C  ", u"a.b.c", 6, "AB~2F67 C  "},
      {"PROFILE    ", u".profile", 1, "PROFIL~1   "},
      {"X_Y        ", u"x+y", 3, "X_Y~3      "},
  };
  for (const AliasCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " #" << c.sequence);
    const NameBuffer name = name_of(c.name);
    std::array<std::uint8_t, 11> target;
    target.fill('?');
    make_numbered_alias(target.data(), bytes_of(c.source), name, c.sequence);
    EXPECT_EQ(std::string(target.begin(), target.end()), std::string(c.alias, 11));
  }
}

TEST(MakeNumberedAlias, HashDependsOnTheWholeName) {
  const std::uint8_t* source = bytes_of("LONGFILETXT");
  std::array<std::uint8_t, 11> first;
  std::array<std::uint8_t, 11> second;
  make_numbered_alias(first.data(), source, name_of(u"longfilename.txt"), 6);
  make_numbered_alias(second.data(), source, name_of(u"longfilename.txt2"), 6);
  EXPECT_NE(first, second);
  // Below 6 the long name plays no part.
  make_numbered_alias(first.data(), source, name_of(u"longfilename.txt"), 4);
  make_numbered_alias(second.data(), source, name_of(u"longfilename.txt2"), 4);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace dovrel
