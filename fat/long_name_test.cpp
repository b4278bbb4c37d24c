/*
 * Pins down how a long file name is cut into 32-byte directory entries, matched against them, read
 * back from them, and given a numbered short name. Text becomes a NameBuffer through buffer_of,
 * stored turns one piece of it into an entry, and that entry then goes to lfn_compare or, with
 * others, through read_runs. A run is laid out as a directory holds it: highest ordinal first,
 * ordinal 1 last, then the short entry whose checksum the pieces carry. The tests share these
 * helpers but no state.
 */
#include "fat/long_name.h"

#include <gtest/gtest.h>

#include <cstring>

#include <array>
#include <string>
#include <vector>

#include "fat/long_name_run.h"
#include "platform/little_endian.h"

namespace dovrel {
namespace {

using Entry = std::array<std::uint8_t, 32>;
using Units = std::vector<std::uint16_t>;

// The buffer starts out all zero, so the unit behind the text is already the terminator. That
// holds up to 255 units. A text of 256 units would leave no 0, and a longer one would write past
// the array.
NameBuffer buffer_of(const std::u16string& text) {
  NameBuffer name;
  for (std::size_t i = 0; i < text.size(); ++i) name.units[i] = text[i];
  return name;
}

// The literal must hold all 11 bytes of the directory form: body padded with blanks to 8,
// extension to 3, no dot.
const std::uint8_t* bytes_of(const char* short_name) {
  return reinterpret_cast<const std::uint8_t*>(short_name);
}

// The 13 name units of a long-name entry, in order.
Units units_of(const Entry& entry) {
  Units units;
  // The units lie in three groups of 5, 6 and 2, because bytes 11 to 13 and 26 to 27 hold other
  // fields. Most offsets in the first group are odd, so the units are loaded bytewise as
  // little-endian values.
  for (std::size_t offset : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
    units.push_back(load_le16(&entry[offset]));
  }
  return units;
}

Units text_units(const std::u16string& text) { return Units(text.begin(), text.end()); }

// `ordinal` is the plain piece number, counted from 1. The flag for the last piece is not passed
// in: lfn_store has to find it from the name's length. The default checksum serves tests that do
// not look at it.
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

// The entry is filled with 0xAA beforehand, so the zeros expected at 12, 26 and 27 show that the
// store wrote them.
TEST(LfnStore, FixedFields) {
  const Entry entry = stored(buffer_of(u"a.txt"), 1, 0x73);
  EXPECT_EQ(entry[11], 0x0F);
  EXPECT_EQ(entry[12], 0x00);
  EXPECT_EQ(entry[13], 0x73);
  EXPECT_EQ(entry[26], 0x00);
  EXPECT_EQ(entry[27], 0x00);
}

// `ordinal` is what the store is asked for, `ordinal_byte` what byte 0 must then hold: the same
// number, plus 0x40 on the last piece.
struct PieceCase {
  std::u16string name;
  std::uint8_t ordinal;
  std::uint8_t ordinal_byte;
  Units units;
};

// The lengths sit around multiples of 13. 13 units fill one piece with no 0 behind them; 14 need a
// second piece with one character, a 0 and 11 pads. For 255 units, 19 pieces hold 247, so piece 20
// holds the last 8, a 0 and 4 pads, and its byte 0 is 20 + 0x40 = 0x54.
TEST(LfnStore, PiecesOfTheName) {
  const std::u16string n13 = u"abcdefghijklm";
  const std::u16string n14 = n13 + u"N";
  const std::u16string n26 = n13 + u"NOPQRSTUVWXYZ";
  const std::u16string n255(255, u'x');
  const Units pad(11, 0xFFFF);

  // `front` is taken by value, so it can be extended and returned without touching the caller's
  // units.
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
    SCOPED_TRACE(::testing::Message() << c.name.size() << " units, ordinal " << int(c.ordinal));
    const Entry entry = stored(buffer_of(c.name), c.ordinal);
    EXPECT_EQ(entry[0], c.ordinal_byte);
    EXPECT_EQ(units_of(entry), c.units);
  }
}

class LfnCompare : public ::testing::Test {
 protected:
  // True when every piece of `written` compares equal against `searched`.
  static bool all_pieces_match(const std::u16string& written, const std::u16string& searched) {
    const NameBuffer source = buffer_of(written);
    const NameBuffer name = buffer_of(searched);
    // Rounds up to whole pieces: 13 units give 25 / 13 = 1, 14 give 26 / 13 = 2. An empty name
    // would give no piece and so count as a match.
    const std::size_t pieces = (written.size() + 12) / 13;
    bool all = true;
    for (std::size_t ordinal = 1; ordinal <= pieces; ++ordinal) {
      // The entry carries its own ordinal in byte 0, which tells lfn_compare which 13 units of the
      // searched name to look at. After the first mismatch no further piece is built or compared.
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
  // A difference may show in a single piece. With 255 units written and 254 searched, the first 19
  // pieces agree, and piece 20 holds a character at index 254 where the searched name has its 0.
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
    SCOPED_TRACE(::testing::Message() << c.written.size() << " / " << c.searched.size() << " units");
    EXPECT_EQ(all_pieces_match(c.written, c.searched), c.equal);
  }
}

TEST_F(LfnCompare, RefusesMalformedEntries) {
  const NameBuffer name = buffer_of(u"a.txt");
  Entry entry = stored(name, 1);
  // The untouched entry must match first. Each copy below changes one field, so its refusal can be
  // put down to that change.
  ASSERT_TRUE(lfn_compare(name, entry.data()));

  Entry cluster_set = entry;
  cluster_set[27] = 0x01;
  EXPECT_FALSE(lfn_compare(name, cluster_set.data()));

  Entry no_padding = entry;
  // "a.txt" takes the five units at offsets 1 to 9 and its 0 sits at 14, which makes offset 16 the
  // first padding unit.
  store_le16(&no_padding[16], 0x0000);  // after the 0x0000 at unit 6 only 0xFFFF may follow
  EXPECT_FALSE(lfn_compare(name, no_padding.data()));
  store_le16(&no_padding[16], 'x');
  EXPECT_FALSE(lfn_compare(name, no_padding.data()));

  Entry sequence_zero = entry;
  // 0x40 is the last-piece flag with ordinal 0. Pieces count from 1, so this names no place in the
  // name.
  sequence_zero[0] = 0x40;
  EXPECT_FALSE(lfn_compare(name, sequence_zero.data()));
}

TEST_F(LfnCompare, NeverReachesPastTheNameBuffer) {
  // A buffer full to its last unit, as no parsed name is: an entry that would put a character at
  // index 255 is refused even though the units agree.
  NameBuffer full;
  // All 256 units are set, which leaves no terminator anywhere in the buffer.
  full.units.fill('q');
  Entry piece20 = stored(full, 20);
  // Piece 20 starts at index 19 * 13 = 247, so its units 7 and 8 are indexes 254 and 255. Both are
  // checked beforehand, so that the refusal cannot come from a difference in the characters.
  ASSERT_EQ(units_of(piece20)[7], 'q');
  ASSERT_EQ(units_of(piece20)[8], 'q');  // index 255
  EXPECT_FALSE(lfn_compare(full, piece20.data()));

  // Pieces 21 and up, and the highest sequence number, start beyond the buffer.
  const NameBuffer name = buffer_of(std::u16string(255, u'q'));
  // 0x15 and 0x55 are ordinal 21 without and with the last-piece flag, 0x3F and 0x7F are ordinal
  // 63. Piece 21 would start at index 260, beyond the 256 units. The entry's characters are all
  // "q" like the name's, so the ordinal is what has to be refused.
  for (std::uint8_t ordinal : {0x15, 0x55, 0x3F, 0x7F}) {
    Entry entry = stored(name, 1);
    entry[0] = ordinal;
    EXPECT_FALSE(lfn_compare(name, entry.data())) << int(ordinal);
  }
}

// What reading a slice of a directory entry by entry gave: one letter per long-name entry
// (Opened, In run, Bad ordinal, Stray), the runs cut off before a short entry, and what the run
// was to the last short entry.
struct RunRead {
  std::string steps;
  int cut_off = 0;
  LongNameEnd end = LongNameEnd::NoRun;
  LongNameFault fault = LongNameFault::None;
  std::u16string name;  // of a complete run whose name is Sound
};

// `run` and `units` live across the whole slice, since a piece means something only together with
// those before it. Each short entry overwrites `end`, `fault` and `name`, so the result describes
// the last one. With no short entry, `end` stays NoRun.
RunRead read_runs(const std::vector<Entry>& laid) {
  RunRead read;
  LongNameRun run;
  LongNameUnits units{};
  for (const Entry& entry : laid) {
    // An end mark or a deleted entry belongs to no run, so a run still open here has lost its
    // short entry and is counted as cut off.
    if (entry[0] == 0x00 || entry[0] == 0xE5) {
      read.cut_off += drop_long_name_run(run);
    } else if (entry[11] == 0x0F) {
      const LongNameStep step = take_long_name_entry(run, entry.data());
      read.cut_off += step.cut_off;
      // The letters are picked by the numeric value of the step's kind, so their order must follow
      // the order of the enumerators.
      read.steps += "OIBS"[static_cast<int>(step.kind)];
      // This check comes after the entry was taken, so a piece that breaks the run adds no units.
      // A fault alone does not stop the gathering: a set type byte is recorded while the run stays
      // intact.
      if (run.state == LongNameRunState::Intact) take_long_name_units(units, entry.data());
    } else {
      read.end = finish_long_name_run(run, entry.data());
      // The fault, and `run.pieces` below, are read after the run was finished, so finishing must
      // leave both in place.
      read.fault = run.fault;
      read.name.clear();
      std::size_t length = 0;
      // Complete speaks for the sequence and the checksums, not for the text. long_name_shape then
      // judges the gathered units and supplies the length, since the units have no terminator when
      // the last piece is full.
      if (read.end == LongNameEnd::Complete &&
          long_name_shape(units, run.pieces, length) == LongNameShape::Sound) {
        read.name.assign(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(length));
      }
    }
  }
  return read;
}

TEST(LongNameRunReader, ReadsRunsEntryByEntry) {
  const std::u16string long_name = u"longfilename.txt";  // two pieces
  const std::u16string longest(255, u'q');              // twenty pieces
  const NameBuffer name = buffer_of(long_name);
  const NameBuffer name255 = buffer_of(longest);
  const NameBuffer three = buffer_of(u"a name of three pieces, this");
  Entry alias{};
  std::memcpy(alias.data(), "LONGFI~1TXT", 11);
  // Any attribute other than 0x0F makes read_runs take this as a short entry.
  alias[11] = 0x20;
  Entry other = alias;
  // Turns the name into "LONGFI~2TXT", whose checksum differs from the one the pieces carry.
  other[7] = '2';
  const std::uint8_t sum = short_name_checksum(alias.data());
  const Entry p2 = stored(name, 2, sum);
  const Entry p1 = stored(name, 1, sum);
  const auto changed = [](Entry entry, std::size_t at, std::uint8_t value) {
    entry[at] = value;
    return entry;
  };
  std::vector<Entry> run20;
  for (std::uint8_t ordinal = 20; ordinal >= 1; --ordinal) {
    run20.push_back(stored(name255, ordinal, sum));
  }
  run20.push_back(alias);
  std::vector<Entry> run21 = run20;
  // Puts a piece with ordinal 21 and the last-piece flag (0x15 + 0x40) in front. Since it opens no
  // run, the 20 good pieces behind it are all expected as strays.
  run21.insert(run21.begin(), changed(run20.front(), 0, 0x55));
  run21[1][0] = 0x14;  // no longer the first

  struct Case {
    const char* what;
    std::vector<Entry> laid;
    std::string steps;
    int cut_off;
    LongNameEnd end;
    LongNameFault fault;
    std::u16string name;
  };
  // A step letter tells where an entry stood, not whether it fitted: a gap in the ordinals still
  // reads "OI" and shows up as Broken at the short entry. The repeated piece gets 0x02 instead of
  // 0x42, because with the flag it would open a new run, as in "cut by a new run", where the
  // abandoned run counts as one cut off.
  const Case cases[] = {
      {"one entry", {stored(buffer_of(u"Readme.txt"), 1, sum), alias}, "O", 0, LongNameEnd::Complete,
       LongNameFault::None, u"Readme.txt"},
      {"two entries", {p2, p1, alias}, "OI", 0, LongNameEnd::Complete, LongNameFault::None,
       long_name},
      {"twenty entries", run20, "OIIIIIIIIIIIIIIIIIII", 0, LongNameEnd::Complete,
       LongNameFault::None, longest},
      {"twenty-one entries", run21, "BSSSSSSSSSSSSSSSSSSSS", 0, LongNameEnd::NoRun,
       LongNameFault::None, u""},
      {"short entry alone", {alias}, "", 0, LongNameEnd::NoRun, LongNameFault::None, u""},
      {"orphan piece", {p1, alias}, "S", 0, LongNameEnd::NoRun, LongNameFault::None, u""},
      {"first piece missing", {p2, alias}, "O", 0, LongNameEnd::LacksPieces, LongNameFault::None,
       u""},
      {"ordinal gap", {stored(three, 3, sum), stored(three, 1, sum), alias}, "OI", 0,
       LongNameEnd::Broken, LongNameFault::OutOfSequence, u""},
      {"ordinal repeated", {p2, changed(p2, 0, 0x02), p1, alias}, "OII", 0, LongNameEnd::Broken,
       LongNameFault::OutOfSequence, u""},
      {"piece after ordinal 1", {p2, p1, p1, alias}, "OII", 0, LongNameEnd::Broken,
       LongNameFault::OutOfSequence, u""},
      {"checksum differs inside", {p2, changed(p1, 13, sum ^ 1), alias}, "OI", 0,
       LongNameEnd::Broken, LongNameFault::MixedChecksums, u""},
      {"checksum differs from the short entry", {p2, p1, other}, "OI", 0,
       LongNameEnd::ChecksumDiffers, LongNameFault::None, u""},
      {"cluster bytes set", {p2, changed(p1, 26, 1), alias}, "OI", 0, LongNameEnd::Broken,
       LongNameFault::TypeOrCluster, u""},
      // A search does not look at the type byte: the run still names its entry.
      {"type byte set", {changed(p2, 12, 1), p1, alias}, "OI", 0, LongNameEnd::Complete,
       LongNameFault::TypeOrCluster, long_name},
      {"first fault kept", {changed(p2, 12, 1), changed(p1, 13, sum ^ 1), alias}, "OI", 0,
       LongNameEnd::Broken, LongNameFault::TypeOrCluster, u""},
      {"cut by a deleted entry", {p2, changed(p1, 0, 0xE5), p1, alias}, "OS", 1,
       LongNameEnd::NoRun, LongNameFault::None, u""},
      {"cut by the directory's end", {p2, p1, Entry{}}, "OI", 1, LongNameEnd::NoRun,
       LongNameFault::None, u""},
      {"cut by a new run", {stored(buffer_of(u"another long name"), 2, 0x11), p2, p1, alias}, "OOI",
       1, LongNameEnd::Complete, LongNameFault::None, long_name},
      {"ordinal 0", {changed(p1, 0, 0x40), alias}, "B", 0, LongNameEnd::NoRun,
       LongNameFault::None, u""},
      {"ordinal with bit 7", {changed(p2, 0, 0xC2), changed(p1, 0, 0x81), alias}, "BS", 0,
       LongNameEnd::NoRun, LongNameFault::None, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunRead read = read_runs(c.laid);
    EXPECT_EQ(read.steps, c.steps);
    EXPECT_EQ(read.cut_off, c.cut_off);
    EXPECT_EQ(read.end, c.end);
    EXPECT_EQ(read.fault, c.fault);
    EXPECT_EQ(read.name, c.name);
  }
}

// The writer takes no unit of the name for its end or its padding: a 0xFFFF (which the engine
// refuses in names, but the writer must not cut on) is stored as it stands, the run keeps its
// pieces and flags, and every reader gets the whole name back. The ordinal byte never becomes a
// marker of a short entry (0x00, 0x05, 0xE5).
TEST(LfnStore, MarkerValuesInTheNameAreStoredAsTheyAre) {
  const std::u16string ffff(1, u'\xFFFF');
  // A reader has to end the name at the first 0 or at the end of a full last piece, not at a
  // 0xFFFF. Thirteen units of 0xFFFF are thus one full piece and a name of length 13.
  const std::u16string names[] = {
      ffff,
      u"a" + ffff + u"b.txt",
      u"xxxxx" + ffff + u"yyyyyyyyyyyyyyyyyyyy.txt",  // cut after its first piece before
      std::u16string(12, u'x') + ffff,                // the piece's last unit, no 0 behind it
      std::u16string(13, u'x') + ffff,                // alone in a second piece
      std::u16string(13, u'\xFFFF'),
      std::u16string(40, u'\xFFFF') + u"z",
      std::u16string(254, u'q') + ffff,
      u"\xFFFE\x0005\x00E5\x03C3\x0040\xE5E5\x4040",
  };
  Entry alias{};
  std::memcpy(alias.data(), "NAME~1  TXT", 11);
  alias[11] = 0x20;
  const std::uint8_t sum = short_name_checksum(alias.data());
  for (const std::u16string& text : names) {
    SCOPED_TRACE(::testing::Message() << text.size() << " units");
    const NameBuffer name = buffer_of(text);
    const auto pieces = static_cast<std::uint8_t>((text.size() + 12) / 13);
    std::vector<Entry> laid;
    for (std::uint8_t ordinal = pieces; ordinal >= 1; --ordinal) {
      laid.push_back(stored(name, ordinal, sum));
      const std::uint8_t expected = ordinal == pieces ? ordinal | LongNameLastFlag : ordinal;
      EXPECT_EQ(laid.back()[0], expected);
      EXPECT_TRUE(lfn_compare(name, laid.back().data())) << int(ordinal);
    }
    laid.push_back(alias);
    const RunRead read = read_runs(laid);
    // One piece opens the run and the others continue it, so a name of a single piece gives just
    // "O".
    EXPECT_EQ(read.steps, "O" + std::string(pieces - 1u, 'I'));
    EXPECT_EQ(read.end, LongNameEnd::Complete);
    EXPECT_EQ(read.name, text);
  }
}

TEST(LongNameRunReader, ShapeOfTheGatheredName) {
  struct Case {
    const char* what;
    std::uint8_t pieces;
    std::vector<std::pair<std::size_t, std::uint16_t>> units;  // changed from a filled name
    LongNameShape shape;
    std::size_t length;  // for Sound and EmptyLastPiece
  };
  // Two pieces hold 26 units and the second starts at index 13, so a 0 there leaves it empty and a
  // 0 at 5 ends the name a piece too soon. Twenty pieces hold 260 units, more than the 255 a name
  // may have, so a full last piece is too long there.
  const Case cases[] = {
      {"ends in its last piece", 2, {{16, 0}}, LongNameShape::Sound, 16},
      {"fills its last piece", 2, {}, LongNameShape::Sound, 26},
      {"0 opens the last piece", 2, {{13, 0}}, LongNameShape::EmptyLastPiece, 13},
      {"0 in an earlier piece", 2, {{5, 0}, {16, 0}}, LongNameShape::EndsEarly, 0},
      {"character after the 0", 2, {{16, 0}, {20, 'x'}}, LongNameShape::BadPadding, 0},
      {"255 characters", 20, {{255, 0}}, LongNameShape::Sound, 255},
      {"256 characters", 20, {{256, 0}}, LongNameShape::TooLong, 0},
      {"20 full pieces", 20, {}, LongNameShape::TooLong, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LongNameUnits units;
    units.fill('n');
    // Setting a 0 also pads the rest of the pieces with 0xFFFF, as a written name would be. Later
    // changes in the list go on top of that padding.
    for (const auto& [at, unit] : c.units) {
      units[at] = unit;
      if (unit == 0) {
        for (std::size_t k = at + 1; k < c.pieces * LongNameUnitsPerEntry; ++k) units[k] = 0xFFFF;
      }
    }
    for (const auto& [at, unit] : c.units) {
      if (unit != 0) units[at] = unit;  // what follows a 0 on purpose
    }
    std::size_t length = 0;
    const LongNameShape shape = long_name_shape(units, c.pieces, length);
    EXPECT_EQ(shape, c.shape);
    // For the other shapes the length in the table is just a filler and is not compared.
    if (shape == LongNameShape::Sound || shape == LongNameShape::EmptyLastPiece) {
      EXPECT_EQ(length, c.length);
    }
  }
}

struct AliasCase {
  const char* source;
  std::u16string name;
  std::uint32_t sequence;
  const char* alias;
};

// Sequences 1 to 5 append the plain digit, and from 6 on four hex digits take its place. The tail
// cuts the body so that both fit in 8 bytes: "LONGFI" + "~1", but "LON" + "~185D". A short body is
// kept whole and the tail follows it directly, as in "AB~2F67 ". The extension stays as it is.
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
    SCOPED_TRACE(::testing::Message() << c.source << " #" << c.sequence);
    const NameBuffer name = buffer_of(c.name);
    ShortName target;
    // No expected alias contains "?", so a byte left unwritten shows up in the comparison.
    target.fill('?');
    make_numbered_alias(target.data(), bytes_of(c.source), name, c.sequence);
    EXPECT_EQ(std::string(target.begin(), target.end()), std::string(c.alias, 11));
  }
}

// Both names share the same source short name, so any difference between the aliases must come
// from the long name.
TEST(MakeNumberedAlias, HashDependsOnTheWholeName) {
  const std::uint8_t* source = bytes_of("LONGFILETXT");
  ShortName first;
  ShortName second;
  make_numbered_alias(first.data(), source, buffer_of(u"longfilename.txt"), 6);
  make_numbered_alias(second.data(), source, buffer_of(u"longfilename.txt2"), 6);
  EXPECT_NE(first, second);
  // Below 6 the long name plays no part.
  make_numbered_alias(first.data(), source, buffer_of(u"longfilename.txt"), 4);
  make_numbered_alias(second.data(), source, buffer_of(u"longfilename.txt2"), 4);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace dovrel
