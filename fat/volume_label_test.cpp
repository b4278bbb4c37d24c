/*
 * Checks how a volume label is stored, replaced, removed and refused, by comparing raw sectors of
 * a disk image with the bytes expected in them. Before a test runs, LabelTest formats and mounts a
 * volume; the test then calls set_volume_label, check_volume_label or dir_read and reads the root
 * directory or the boot sector back past the engine. That detour depends on the volume's window,
 * so put_root_entries syncs and drops the window before it lays entries down. LabelKindTest runs
 * the basic checks on FAT12, FAT16 and FAT32 and then hands the closed image to outside tools.
 */
#include "fat/volume_label.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codepage/code_page_437.h"
#include "device/image_device.h"
#include "fat/volume_mount.h"
#include "platform/little_endian.h"
#include "platform/unicode_case.h"
#include "tests/support/declared_programs.h"
#include "tests/support/faulty_store.h"
#include "tests/support/formatted_volume.h"
#include "tests/support/temp_image.h"
#include "tests/support/volume_reader.h"

namespace dovrel {
namespace {

using Entry = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;
using testing::Fat12Config;
using testing::Fat16Config;
using testing::Fat32Config;
using testing::TempImage;
using testing::VolumeConfig;

// Copies exactly 11 characters with no length check, so a shorter name has to be padded with
// spaces. The other 20 bytes stay zero, so comparing whole entries also shows that no time,
// cluster or size was written.
Entry entry_of(const std::string& name11, std::uint8_t attributes) {
  Entry entry{};
  std::copy_n(name11.begin(), 11, entry.begin());
  entry[11] = attributes;
  return entry;
}

std::string label_name_of(const Entry& entry) { return std::string(entry.begin(), entry.begin() + 11); }

// A freshly formatted and mounted volume whose root directory the test reads and writes straight
// on the device.
class LabelTest : public ::testing::Test {
 protected:
  void SetUp() override { make_volume(Fat16Config); }

  // May be called again inside a test to start over on a new volume. The reader is rebuilt with
  // it, because it is made from this image and this volume. When formatting or mounting fails,
  // volume and disk stay as they were, which means null on the first call.
  void make_volume(const VolumeConfig& config) {
    FatVolume* found = testing::format_and_mount(image, config);
    if (!found) return;
    volume = found;
    disk = std::make_unique<testing::VolumeReader>(*image, *volume);
  }

  // On FAT32 the sum stays inside the root only for an index below cluster_sectors, since the next
  // cluster of the chain may lie anywhere.
  std::uint32_t root_sector(std::uint32_t index) { return disk->root_first_sector() + index; }

  // Entries of the root directory's first cluster (FAT32) or of its fixed area.
  std::vector<Entry> root_entries() {
    // A sector holds 512 / 32 = 16 entries, so a fixed root of 512 entries takes 32 sectors. On
    // FAT32 root_entry_count is 0, hence the cluster size there.
    const std::uint32_t sectors =
        volume->fat_kind == Fat32 ? volume->cluster_sectors : volume->root_entry_count / 16u;
    std::vector<Entry> entries;
    for (std::uint32_t s = 0; s < sectors; ++s) {
      const Bytes bytes = image->read_sector(root_sector(s));
      for (std::size_t i = 0; i < 512; i += 32) {
        Entry entry;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), 32, entry.begin());
        entries.push_back(entry);
      }
    }
    return entries;
  }

  // Lays entries into the root directory's first sectors, past the engine's window.
  void put_root_entries(const std::vector<Entry>& entries) {
    // Pending changes go out first, so that the engine has nothing left to write over the sectors
    // laid down below.
    ASSERT_EQ(sync_volume(*volume), Ok);
    volume->window_sector = NoSector;  // the window must not keep an older copy
    for (std::size_t first = 0; first < entries.size(); first += 16) {
      // The sector starts as zeros, and a zero first byte ends a directory. A list that does not
      // fill its last sector is therefore closed by the blank entries behind it.
      Bytes bytes(512, 0);
      for (std::size_t i = first; i < entries.size() && i < first + 16; ++i) {
        // Entry 17, for example, falls in the group with first = 16 and lands in root sector 1 at
        // byte (17 - 16) * 32 = 32.
        std::copy(entries[i].begin(), entries[i].end(), bytes.begin() + static_cast<std::ptrdiff_t>((i - first) * 32));
      }
      image->write_sector(root_sector(static_cast<std::uint32_t>(first / 16)), bytes);
    }
  }

  std::string boot_label(std::uint32_t sector = 0) {
    const Bytes boot = image->read_sector(sector);
    // The FAT32 boot sector has 28 more bytes of fields in front of its label than the FAT12 and
    // FAT16 one: 0x2B + 28 = 0x47.
    const std::size_t at = volume->fat_kind == Fat32 ? 0x47 : 0x2B;
    return std::string(boot.begin() + static_cast<std::ptrdiff_t>(at), boot.begin() + static_cast<std::ptrdiff_t>(at + 11));
  }

  // Declared before the reader that is built on it, so it is destroyed after the reader.
  std::unique_ptr<TempImage> image;
  FatVolume* volume = nullptr;
  std::unique_ptr<testing::VolumeReader> disk;
};

class LabelKindTest : public LabelTest, public ::testing::WithParamInterface<VolumeConfig> {
 protected:
  // Takes the place of the base SetUp, so the volume is formatted once, with the kind of the
  // parameter.
  void SetUp() override { make_volume(GetParam()); }
};

// Sets a label and removes it again. There is no sync before the reads, so the test also requires
// set_volume_label to have its changes on the device by the time it returns.
TEST_P(LabelKindTest, DefaultLabelOnAFreshVolume) {
  ASSERT_EQ(set_volume_label(*volume, "MERIDOX"), Ok);
  const std::vector<Entry> root = root_entries();
  EXPECT_EQ(root[0], entry_of("MERIDOX    ", 0x08));
  // A blank second entry shows that the label took one slot and that the directory still ends
  // right behind it.
  EXPECT_EQ(root[1], Entry{});
  // The boot sector's copy of the label follows the entry, on FAT32 in the backup too, so that
  // checkers find the two in step.
  EXPECT_EQ(boot_label(), "MERIDOX    ");
  if (GetParam().kind == Fat32) {
    EXPECT_EQ(boot_label(6), "MERIDOX    ");
  }

  ASSERT_EQ(set_volume_label(*volume, ""), Ok);
  // 0xE5 in the first byte marks an entry as deleted. The entry is not cleared to zero, which
  // would end the directory at this point.
  EXPECT_EQ(root_entries()[0][0], 0xE5);
  EXPECT_EQ(boot_label(), "NO NAME    ");
  if (GetParam().kind == Fat32) {
    EXPECT_EQ(boot_label(6), "NO NAME    ");
  }
  // The path is fetched while the image is open; closing comes before the check so that the
  // outside program reads a finished file.
  const std::string path = image->path();
  image->close();
  std::string report;
  EXPECT_EQ(testing::fsck_image(path, path + ".padded", report), 0) << report;
}

// The order matters: mlabel reads the ".padded" copy that the fsck_image call leaves behind. The
// label is typed in mixed case and must be listed in capitals.
TEST_P(LabelKindTest, LabelledVolumePassesFsck) {
  ASSERT_EQ(set_volume_label(*volume, "My Label"), Ok);
  const std::string path = image->path();
  image->close();
  std::string report;
  EXPECT_EQ(testing::fsck_image(path, path + ".padded", report), 0) << report;
  std::string listing;
  EXPECT_EQ(testing::run_program("mlabel", "-s -i '" + path + ".padded' ::", listing, "MTOOLS_SKIP_CHECK=1"), 0)
      << listing;
  EXPECT_NE(listing.find("MY LABEL"), std::string::npos) << listing;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LabelKindTest,
                         ::testing::Values(Fat12Config, Fat16Config, Fat32Config),
                         [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
  std::string text;
  std::string stored;
};

// Trailing spaces go before the length is judged, so "abcdefghijk   " passes with 14 characters,
// while leading and inner spaces are kept. In "caf\x82" the last byte is a small e with acute
// accent, whose capital is 0x90 in code page 437.
TEST_F(LabelTest, AcceptedTexts) {
  const TextCase cases[] = {
      {"MERIDOX", "MERIDOX    "},
      {"my disk ", "MY DISK    "},
      {" A", " A         "},
      {"0:DATA", "DATA       "},
      {"ABCDEFGHIJK", "ABCDEFGHIJK"},
      {"abcdefghijk   ", "ABCDEFGHIJK"},
      {"A/B", "A/B        "},
      {"A-B", "A-B        "},
      {"A\\B", "A\\B        "},
      {"a b  c", "A B  C     "},
      {"Disk\x01", "DISK       "},  // the text ends at its first byte below 0x20
      {"X\tY", "X          "},
      {"#$%&'()@^_`", "#$%&'()@^_`"},
      {"{}~!", "{}~!       "},
      {"caf\x82", "CAF\x90       "},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    // With a new volume for each text the label must land in entry 0, and no earlier label can be
    // mistaken for the result.
    make_volume(Fat16Config);
    ASSERT_EQ(set_volume_label(*volume, c.text.c_str()), Ok);
    const std::vector<Entry> root = root_entries();
    EXPECT_EQ(label_name_of(root[0]), c.stored);
    EXPECT_EQ(root[0][11], 0x08);
    EXPECT_EQ(root[1], Entry{});
  }
}

// The drive is judged before the label: "12:X" fails on its prefix with InvalidDrive, while
// "0:A:B" gets past "0:" and fails on the second colon with InvalidName. In "ABCDEFGHIJK L" the
// space is not trailing, so it counts and makes 13 characters.
TEST_F(LabelTest, RefusedTextsChangeNothing) {
  struct Case {
    std::string text;
    FsResult result;
  };
  const Case cases[] = {
      {"A:DATA", InvalidDrive}, {"12:X", InvalidDrive}, {":X", InvalidDrive},
      {"0:A:B", InvalidName},   {"ABCDEFGHIJKL", InvalidName}, {"ABCDEFGHIJK L", InvalidName},
      {"A.B", InvalidName},     {"A+B", InvalidName},   {"A[1]", InvalidName},
      {"A\"B", InvalidName},    {"A*B", InvalidName},   {"A,B", InvalidName},
      {"A;B", InvalidName},     {"A<B", InvalidName},   {"A=B", InvalidName},
      {"A>B", InvalidName},     {"A?B", InvalidName},   {"A|B", InvalidName},
      {"A\x7F" "B", InvalidName}, {".", InvalidName},   {"\x83", InvalidName},
  };
  ASSERT_EQ(set_volume_label(*volume, "KEEP"), Ok);
  const std::vector<Entry> before = root_entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(set_volume_label(*volume, c.text.c_str()), c.result);
    // Forces out anything a refused call may have left in the window; otherwise a half-made change
    // would not show in the sectors read next.
    ASSERT_EQ(sync_volume(*volume), Ok);
    EXPECT_EQ(root_entries(), before);
  }
}

// Bytes from 0x80 up are upper-cased through Unicode; those whose capital code page 437 lacks
// are refused, and all others stay as they are.
TEST_F(LabelTest, CodePageBytesUpperCasedThroughUnicode) {
  // Pairs a byte with the byte of its capital. 0xE5 matters most: stored unchanged as the first
  // byte it would mark the entry deleted, but its capital 0xE4 is stored instead.
  const std::map<std::uint8_t, std::uint8_t> capitals = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
      {0x94, 0x99}, {0xA4, 0xA5}, {0xAD, 0x21}, {0xE5, 0xE4}, {0xED, 0xE8},
  };
  const std::set<std::uint8_t> refused = {0x83, 0x85, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x93,
                                          0x95, 0x96, 0x97, 0x98, 0x9B, 0x9C, 0x9D, 0x9F, 0xA0,
                                          0xA1, 0xA2, 0xA3, 0xAA, 0xE0, 0xE3, 0xE7, 0xEB, 0xEE};
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(::testing::Message() << std::hex << byte);
    // Put back in each round, so that a refused byte can be shown to leave the old label and an
    // accepted one to replace it in entry 0.
    ASSERT_EQ(set_volume_label(*volume, "BEFORE"), Ok);
    const char text[] = {'<', static_cast<char>(byte), 0};
    // The label starts behind the '<'. That character is refused in labels, so an accepted byte
    // also shows that nothing in front of the pointer was read as text.
    const char* label = text + 1;
    if (refused.count(static_cast<std::uint8_t>(byte))) {
      EXPECT_EQ(set_volume_label(*volume, label), InvalidName);
      EXPECT_EQ(label_name_of(root_entries()[0]), "BEFORE     ");
      continue;
    }
    ASSERT_EQ(set_volume_label(*volume, label), Ok);
    const auto capital = capitals.find(static_cast<std::uint8_t>(byte));
    const auto expected = static_cast<char>(capital == capitals.end() ? byte : capital->second);
    EXPECT_EQ(label_name_of(root_entries()[0]), std::string(1, expected) + "          ");
  }
}

// Had the second call added an entry instead of reusing the first, it would show up in entry 1.
TEST_F(LabelTest, SecondLabelReplacesTheFirstInPlace) {
  ASSERT_EQ(set_volume_label(*volume, "FIRST"), Ok);
  ASSERT_EQ(set_volume_label(*volume, "second"), Ok);
  const std::vector<Entry> root = root_entries();
  EXPECT_EQ(root[0], entry_of("SECOND     ", 0x08));
  EXPECT_EQ(root[1], Entry{});
}

TEST_F(LabelTest, ReplacingKeepsEverythingBehindTheName) {
  // 0x28 is the label bit 0x08 with the archive bit 0x20, and still counts as a label. Bytes 22 to
  // 25 hold the time and date and bytes 28 to 31 the size, so the comparison shows that a
  // replacement touches the 11 name bytes alone.
  Entry old = entry_of("OLD        ", 0x28);
  store_le32(&old[22], 0x12345678);
  store_le32(&old[28], 0xCAFE);
  put_root_entries({old});
  ASSERT_EQ(set_volume_label(*volume, "NEW"), Ok);
  const std::vector<Entry> root = root_entries();
  Entry expected = old;
  std::copy_n("NEW        ", 11, expected.begin());
  EXPECT_EQ(root[0], expected);
  EXPECT_EQ(root[1], Entry{});
}

// An entry with another of the low attribute bits beside 0x08 is passed over: 0x18 adds the
// directory bit, 0x09 the read-only bit. Deleted entries and names that begin with a dot are
// skipped too. 0xC8 without its two top bits is 0x08, so entry 6 is the one renamed, and the blank
// entry 7 shows that none was added.
TEST_F(LabelTest, OnlyLabelEntriesAreTaken) {
  Entry long_name = entry_of("\x41" "a\0b\0c\0d\0e\0", 0x0F);
  const std::vector<Entry> entries = {
      long_name,
      entry_of("FILE    TXT", 0x20),
      entry_of("\xE5" "ELETED    ", 0x08),  // a removed label
      entry_of(".          ", 0x08),
      entry_of("DIRLABEL   ", 0x18),        // a directory with the label bit
      entry_of("SYSLABEL   ", 0x09),
      entry_of("HIGHBITS   ", 0xC8),        // bits 0x40 and 0x80 do not count
  };
  put_root_entries(entries);
  ASSERT_EQ(set_volume_label(*volume, "NEW"), Ok);
  std::vector<Entry> expected = entries;
  std::copy_n("NEW        ", 11, expected[6].begin());
  const std::vector<Entry> root = root_entries();
  EXPECT_EQ(std::vector<Entry>(root.begin(), root.begin() + 8),
            (std::vector<Entry>{expected[0], expected[1], expected[2], expected[3], expected[4],
                                expected[5], expected[6], Entry{}}));
}

// With no label to replace, the new one goes into the first free slot, entry 1, and the directory
// keeps its name.
TEST_F(LabelTest, DirectoryWithTheLabelBitIsNotALabel) {
  put_root_entries({entry_of("OLD        ", 0x18)});
  ASSERT_EQ(set_volume_label(*volume, "NEW"), Ok);
  const std::vector<Entry> root = root_entries();
  EXPECT_EQ(root[0], entry_of("OLD        ", 0x18));
  EXPECT_EQ(root[1], entry_of("NEW        ", 0x08));
}

TEST_F(LabelTest, EmptyLabelRemovesTheLabel) {
  for (const char* empty : {"", "   ", "0:", "0:  ", "\x01" "X"}) {
    SCOPED_TRACE(empty);
    make_volume(Fat16Config);
    // The label stands behind a file, so the removal has to search for it and must leave its
    // neighbour alone.
    put_root_entries({entry_of("FILE    TXT", 0x20), entry_of("OLD        ", 0x08)});
    ASSERT_EQ(set_volume_label(*volume, empty), Ok);
    const std::vector<Entry> root = root_entries();
    EXPECT_EQ(root[0], entry_of("FILE    TXT", 0x20));
    // Removal changes one byte: the 'O' of "OLD" becomes 0xE5 and the rest stays.
    EXPECT_EQ(root[1], entry_of("\xE5" "LD        ", 0x08));
    EXPECT_EQ(root[2], Entry{});

    // The removed entry is the first free one and takes the next label.
    ASSERT_EQ(set_volume_label(*volume, "AGAIN"), Ok);
    EXPECT_EQ(root_entries()[1], entry_of("AGAIN      ", 0x08));
  }
}

TEST_F(LabelTest, EmptyLabelWithoutALabelWritesNothing) {
  ASSERT_EQ(sync_volume(*volume), Ok);
  // Any write of the root directory would now fail.
  testing::inject_faults(image->device()).room = std::uint64_t{root_sector(0)} * 512;
  EXPECT_EQ(set_volume_label(*volume, ""), Ok);
  EXPECT_EQ(set_volume_label(*volume, "  "), Ok);
  // The failure proves that the limit is in force, so the two Ok results above mean that no root
  // sector was written.
  EXPECT_EQ(set_volume_label(*volume, "X"), DiskError);
}

TEST_F(LabelTest, FullFixedRootIsDenied) {
  std::vector<Entry> files;
  for (std::uint32_t i = 0; i < volume->root_entry_count; ++i) {
    // Counting from 10000 keeps five digits, so the name is 1 + 5 + 2 + 3 = 11 characters for all
    // 512 files.
    files.push_back(entry_of("F" + std::to_string(10000 + i) + "  TXT", 0x20));
  }
  put_root_entries(files);
  EXPECT_EQ(set_volume_label(*volume, "MERIDOX"), Denied);
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(root_entries(), files);
  // Removing a label that is not there is still fine.
  EXPECT_EQ(set_volume_label(*volume, ""), Ok);
}

TEST_F(LabelTest, FullFat32RootGrowsByACluster) {
  make_volume(Fat32Config);
  ASSERT_EQ(volume->cluster_sectors, 1u);
  std::vector<Entry> files;
  // One cluster of one sector holds 16 entries, so these files leave no free slot and no end mark
  // in the root.
  for (std::uint32_t i = 0; i < 16; ++i) {
    files.push_back(entry_of("F" + std::to_string(10000 + i) + "  TXT", 0x20));
  }
  put_root_entries(files);
  ASSERT_EQ(set_volume_label(*volume, "MERIDOX"), Ok);
  EXPECT_EQ(root_entries(), files);

  // The root's chain now has a second cluster, whose first entry is the label.
  const std::uint32_t fat_offset = volume->root_start * 4;
  const Bytes fat = image->read_sector(volume->fat_start + fat_offset / 512);
  // On FAT32 root_start is a cluster number and a FAT entry takes 4 bytes; cluster 2 has its entry
  // at byte 8. The top four bits of an entry are reserved and are masked off.
  const std::uint32_t next = load_le32(&fat[fat_offset % 512]) & 0x0FFFFFFF;
  // Stops the test before an end-of-chain mark or a free entry is used as a cluster number.
  ASSERT_GE(next, 2u);
  ASSERT_LT(next, volume->fat_entry_count);
  const Bytes grown = image->read_sector(disk->first_sector(next));
  Bytes expected(512, 0);
  std::copy_n("MERIDOX    ", 11, expected.begin());
  expected[11] = 0x08;
  // Comparing the whole sector shows that the new cluster was cleared, as leftover bytes behind
  // the label would read as entries.
  EXPECT_EQ(grown, expected);
}

TEST_F(LabelTest, WithoutAUsableVolume) {
  ASSERT_EQ(register_volume(*volume, nullptr), Ok);
  EXPECT_EQ(set_volume_label(*volume, "X"), NotEnabled);
  TempImage blank(1);  // never formatted
  FatVolume unformatted;
  // The mount fails, but the device stays bound, so the call below tries the mount again and
  // reports NoFilesystem instead of NotEnabled.
  register_volume(unformatted, &blank.device());
  EXPECT_EQ(set_volume_label(unformatted, "X"), NoFilesystem);
  // The drive prefix is read before the volume is looked for.
  EXPECT_EQ(set_volume_label(unformatted, "1:X"), InvalidDrive);
}

TEST_F(LabelTest, DirReadStopsAtAFinishedCursor) {
  DirCursor cursor;
  cursor.volume = volume;
  // Sector 0 in a cursor means that the directory has ended, not that sector 0 is to be searched.
  cursor.sector = 0;
  EXPECT_EQ(dir_read(cursor), NoFile);
}

TEST_F(LabelTest, DirReadFindsTheLabelAndStopsAtTheEnd) {
  put_root_entries({entry_of("FILE    TXT", 0x20), entry_of("LABEL      ", 0x08)});
  DirCursor cursor;
  cursor.volume = volume;
  ASSERT_EQ(dir_seek(cursor, 0), Ok);
  ASSERT_EQ(dir_read(cursor), Ok);
  EXPECT_EQ(cursor.offset, 32u);
  EXPECT_EQ(cursor.entry_attributes, 0x08);
  EXPECT_EQ(label_name_of(*reinterpret_cast<const Entry*>(cursor.entry)), "LABEL      ");
  // dir_read starts with the entry the cursor is on, so without this step it would find the same
  // label again.
  ASSERT_EQ(dir_next(cursor, false), Ok);
  EXPECT_EQ(dir_read(cursor), NoFile);
  EXPECT_EQ(cursor.sector, 0u);
}

// The check before a build: a label passes only when the engine stores exactly the text typed,
// upper-cased and without its trailing spaces; everything the engine refuses, drops or reads as
// a drive is named with the byte at fault.
TEST_F(LabelTest, CheckAgreesWithWhatTheEngineStores) {
  struct Case {
    std::string text;
    LabelProblem problem;
    std::size_t at;
  };
  const Case cases[] = {
      {"MERIDOX", LabelProblem::None, 0},
      {"my disk ", LabelProblem::None, 0},
      {" A", LabelProblem::None, 0},
      {"ABCDEFGHIJK   ", LabelProblem::None, 0},
      {"A/B", LabelProblem::None, 0},
      {"caf\x82", LabelProblem::None, 0},
      {"", LabelProblem::None, 0},
      {"   ", LabelProblem::None, 0},
      {"0:DATA", LabelProblem::Refused, 1},  // the engine would take "0:" for the drive
      {"X:ABC", LabelProblem::Refused, 1},
      {"A\tB", LabelProblem::ControlCharacter, 1},  // the engine would end the label there
      {"Disk\x01", LabelProblem::ControlCharacter, 4},
      {"ABCDEFGHIJKL", LabelProblem::TooLong, 11},
      {"A.B", LabelProblem::Refused, 1},
      {"A\x7F", LabelProblem::Refused, 1},
      {"\x83X", LabelProblem::NoCapital, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const LabelCheck check = check_volume_label(c.text);
    EXPECT_EQ(check.problem, c.problem);
    EXPECT_EQ(check.at, c.at);
    // A refused text ends here; an accepted one is also given to the engine, to compare what it
    // stores.
    if (c.problem != LabelProblem::None) continue;
    make_volume(Fat16Config);
    ASSERT_EQ(set_volume_label(*volume, c.text.c_str()), Ok);
    std::string expected = c.text;
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    for (char& ch : expected) {
      // Goes through Unicode and back: 0x82 becomes U+00E9, then U+00C9, then 0x90.
      ch = static_cast<char>(unicode_to_oem(unicode_upper(oem_to_unicode(static_cast<std::uint8_t>(ch)))));
    }
    if (expected.empty()) {
      // A text that is empty once trimmed asks for removal, and on a fresh volume that leaves
      // entry 0 blank.
      EXPECT_EQ(root_entries()[0], Entry{});
    } else {
      EXPECT_EQ(label_name_of(root_entries()[0]), expected + std::string(11 - expected.size(), ' '));
    }
  }
  // Every single byte: the check refuses exactly what the engine refuses.
  for (unsigned byte = 0x20; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(::testing::Message() << std::hex << byte);
    const char text[] = {static_cast<char>(byte), 'X', 0};
    const bool engine_refuses = set_volume_label(*volume, text) != Ok;
    EXPECT_EQ(check_volume_label(text).problem != LabelProblem::None, engine_refuses);
  }
}

}  // namespace
}  // namespace dovrel
