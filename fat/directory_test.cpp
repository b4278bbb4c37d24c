/*
 * Checks directory opening, creation and path lookup against real volume images. Each test gets a
 * freshly formatted volume under a pinned clock, calls the functions on the mounted volume, then
 * compares cursors and result codes or reads the raw entries, sectors and allocation table through
 * a separate reader. Tests that compare snapshots sync first, so that pending window data doesn't
 * blur the result. The parameterized tests run on FAT12, FAT16 and FAT32; others format again when
 * they need a special geometry.
 */
#include "fat/directory.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "fat/fat_file.h"
#include "fat/fat_time.h"
#include "fat/volume_mount.h"
#include "platform/little_endian.h"
#include "tests/support/faulty_store.h"
#include "tests/support/fixed_clock.h"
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
using testing::FixedClock;
using testing::free_clusters;
using testing::TempImage;
using testing::VolumeConfig;

// The pinned clock's time, 2023-11-14 22:13:20 UTC.
const FatTimestamp Stamp = fat_timestamp_from({2023, 11, 14, 22, 13, 20});

// A freshly formatted and mounted volume on a pinned clock.
class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { make_volume(Fat16Config); }

  // May be called again within a test to swap the default volume for another layout. The reader is
  // rebuilt with it because it is bound to one image and one volume; when mounting yields null,
  // both keep their former values.
  void make_volume(const VolumeConfig& config) {
    FatVolume* found = testing::format_and_mount(image, config);
    if (!found) return;
    volume = found;
    disk = std::make_unique<testing::VolumeReader>(*image, *volume);
  }

  // Writes size bytes of 0x5A and closes the file. The count is checked besides the result,
  // because write_file also answers Ok when the volume fills up and only part was written.
  void make_file(const char* path, std::uint32_t size) {
    FatFile file;
    ASSERT_EQ(create_file(*volume, file, path), Ok);
    const Bytes data(size, 0x5A);
    std::uint32_t written = 0;
    if (size > 0) {
      ASSERT_EQ(write_file(file, data.data(), size, written), Ok);
      ASSERT_EQ(written, size);
    }
    ASSERT_EQ(close_file(file), Ok);
  }

  // Declared first, so the clock is pinned before the other members exist and stays so until they
  // are gone.
  FixedClock clock;
  std::unique_ptr<TempImage> image;
  // Not owned by the fixture, unlike the image and the reader.
  FatVolume* volume = nullptr;
  std::unique_ptr<testing::VolumeReader> disk;
};

class DirectoryKindTest : public DirectoryTest,
                          public ::testing::WithParamInterface<VolumeConfig> {
 protected:
  // Replaces the base version, so the volume is formatted once, with the parameter's layout.
  void SetUp() override { make_volume(GetParam()); }
};

// Puts the layout's name in the test name in place of an index; it has to be unique within the
// suite and made of characters gtest accepts there.
std::string kind_name(const ::testing::TestParamInfo<VolumeConfig>& info) {
  return info.param.name;
}

// --- open_directory ------------------------------------------------------------------------

TEST_P(DirectoryKindTest, RootByEmptyPathOrSeparators) {
  // Empty segments and a single dot add nothing to the walk, so each spelling ends at the start
  // directory.
  for (const char* path : {"", "/", "\\", "//", "0:", "0:/", "/."}) {
    SCOPED_TRACE(path);
    DirCursor cursor;
    ASSERT_EQ(open_directory(*volume, cursor, path), Ok);
    EXPECT_EQ(cursor.volume, volume);
    // The root is known by cluster 0 on every kind, even on FAT32, where it occupies a real
    // cluster.
    EXPECT_EQ(cursor.start_cluster, 0u);
    EXPECT_EQ(cursor.offset, 0u);
    EXPECT_EQ(cursor.sector, disk->root_first_sector());
    EXPECT_EQ(cursor.entry, volume->window.data());
    // The walk succeeds for the root as well, so creation stops at the name clash before it
    // allocates.
    EXPECT_EQ(make_directory(*volume, path), Exists);
  }
}

TEST_P(DirectoryKindTest, OpensAnExistingDirectoryAtItsFirstEntry) {
  ASSERT_EQ(make_directory(*volume, "top"), Ok);
  ASSERT_EQ(make_directory(*volume, "top/sub"), Ok);
  // The reader matches the raw 11-byte short name: upper case, padded with spaces, without a dot.
  const auto top = disk->find(0, "TOP        ");
  ASSERT_TRUE(top.has_value());
  const std::uint32_t top_cluster = disk->cluster_of(*top);
  const auto sub = disk->find(top_cluster, "SUB        ");
  ASSERT_TRUE(sub.has_value());
  const std::uint32_t sub_cluster = disk->cluster_of(*sub);

  struct Case {
    const char* path;
    std::uint32_t cluster;
  };
  // Covers either separator, doubled separators, letter case and dot segments. "top/.." must give
  // 0 because the dot-dot entry of a first-level directory stores 0 for the root, and "./top" must
  // work although the root holds no dot entries.
  const Case cases[] = {
      {"top", top_cluster},         {"TOP", top_cluster},         {"/top", top_cluster},
      {"0:\\Top", top_cluster},     {"top/sub", sub_cluster},     {"TOP\\SUB", sub_cluster},
      {"top//sub", sub_cluster},
      {"top/sub/..", top_cluster},  {"top/.", top_cluster},       {"top/sub/.", sub_cluster},
      {"top/..", 0},                {"./top", top_cluster},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DirCursor cursor;
    ASSERT_EQ(open_directory(*volume, cursor, c.path), Ok);
    EXPECT_EQ(cursor.volume, volume);
    EXPECT_EQ(cursor.start_cluster, c.cluster);
    EXPECT_EQ(cursor.offset, 0u);
    // Cluster 0 stands for the root and has no place in the data area, so its sector is asked for
    // separately.
    EXPECT_EQ(cursor.sector, c.cluster == 0 ? disk->root_first_sector() : disk->first_sector(c.cluster));
    EXPECT_EQ(cursor.entry, volume->window.data());
  }
}

// Runs each TEST_P of this suite once per FAT kind.
INSTANTIATE_TEST_SUITE_P(Kinds, DirectoryKindTest,
                         ::testing::Values(Fat12Config, Fat16Config, Fat32Config), kind_name);

TEST_F(DirectoryTest, OpenAnswersNoPathForWhatIsNotADirectory) {
  make_file("name", 10);
  ASSERT_EQ(make_directory(*volume, "dir"), Ok);
  // The cases reach NoPath by different ways: "name" is found but lacks the directory attribute,
  // "missing" is a NoFile turned into NoPath, and "name/x" fails because a file can't be walked
  // through.
  for (const char* path : {"name", "NAME", "missing", "missing/x", "name/x", "dir/missing",
                           "dir/missing/x"}) {
    SCOPED_TRACE(path);
    DirCursor cursor;
    cursor.volume = volume;  // must be cleared
    EXPECT_EQ(open_directory(*volume, cursor, path), NoPath);
    EXPECT_EQ(cursor.volume, nullptr);
  }
}

TEST_F(DirectoryTest, OpenPassesOtherFailuresOn) {
  struct Case {
    const char* path;
    FsResult result;
  };
  // A trailing separator is refused even after an existing directory, though a lone one names the
  // root. Of the drive prefixes only "0:" is accepted, so "00:" fails like any other drive.
  const Case cases[] = {
      {"a*b", InvalidName},    {"a|b", InvalidName},    {"dir/a>b", InvalidName},
      {"dir/", InvalidName},   {"..." , InvalidName},   {"1:dir", InvalidDrive},
      {"A:dir", InvalidDrive}, {"00:dir", InvalidDrive},
  };
  // The directory must exist so that the walk gets as far as the bad last segment of "dir/a>b"
  // instead of ending at a missing parent.
  ASSERT_EQ(make_directory(*volume, "dir"), Ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DirCursor cursor;
    cursor.volume = volume;
    EXPECT_EQ(open_directory(*volume, cursor, c.path), c.result);
    EXPECT_EQ(cursor.volume, nullptr);
    EXPECT_EQ(make_directory(*volume, c.path), c.result);
  }
  // Registering null takes the volume out of use, and from then on even a path that exists answers
  // NotEnabled.
  ASSERT_EQ(register_volume(*volume, nullptr), Ok);
  DirCursor cursor;
  EXPECT_EQ(open_directory(*volume, cursor, "dir"), NotEnabled);
  EXPECT_EQ(make_directory(*volume, "dir"), NotEnabled);
}

// --- make_directory ------------------------------------------------------------------------

TEST_F(DirectoryTest, NameClashWithAFile) {
  make_file("report", 100);
  make_file("notes.txt", 0);
  ASSERT_EQ(sync_volume(*volume), Ok);
  const auto before = disk->snapshot(0);
  EXPECT_EQ(make_directory(*volume, "report"), Exists);
  EXPECT_EQ(make_directory(*volume, "REPORT"), Exists);
  EXPECT_EQ(make_directory(*volume, "Notes.TXT"), Exists);
  // The parent here is a file, so the walk itself fails and the answer is NoPath, not Exists.
  EXPECT_EQ(make_directory(*volume, "report/sub"), NoPath);
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(disk->snapshot(0), before);
}

TEST_F(DirectoryTest, ExistingDirectoryIsNotMadeTwice) {
  ASSERT_EQ(make_directory(*volume, "twice"), Ok);
  // The clash is found before a cluster is requested, so the count must stay the same after both
  // refused calls.
  const std::uint32_t used = disk->used_clusters();
  EXPECT_EQ(make_directory(*volume, "twice"), Exists);
  EXPECT_EQ(make_directory(*volume, "TWICE"), Exists);
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(disk->used_clusters(), used);
}

TEST_F(DirectoryTest, MissingParentAllocatesNothing) {
  ASSERT_EQ(sync_volume(*volume), Ok);
  const auto before = disk->snapshot(0);
  // Creation goes on only when just the last segment is missing. With "a" absent the walk ends in
  // NoPath, so neither the free count nor the root may change.
  const std::uint32_t free = free_clusters(*volume);
  EXPECT_EQ(make_directory(*volume, "a/b"), NoPath);
  EXPECT_EQ(make_directory(*volume, "a/b/c"), NoPath);
  EXPECT_EQ(free_clusters(*volume), free);
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(disk->snapshot(0), before);
}

// The new directory's first cluster and its entry in the parent, on every kind, in the root and
// one level down.
TEST_P(DirectoryKindTest, NewDirectoryLayout) {
  ASSERT_EQ(make_directory(*volume, "parent"), Ok);
  ASSERT_EQ(make_directory(*volume, "parent/child"), Ok);

  const auto parent = disk->find(0, "PARENT     ");
  ASSERT_TRUE(parent.has_value());
  const std::uint32_t parent_cluster = disk->cluster_of(*parent);
  const auto child = disk->find(parent_cluster, "CHILD      ");
  ASSERT_TRUE(child.has_value());
  const std::uint32_t child_cluster = disk->cluster_of(*child);
  EXPECT_NE(parent_cluster, child_cluster);

  // The entry is a reference into the optionals above, which outlive the loop. dot_dot is the
  // cluster expected in the second dot entry, 0 for a parent that is the root.
  struct Made {
    const Entry& entry;
    std::uint32_t cluster;
    std::uint32_t dot_dot;
  };
  for (const Made& made : {Made{*parent, parent_cluster, 0}, Made{*child, child_cluster, parent_cluster}}) {
    SCOPED_TRACE(made.cluster);
    // The entry in the parent: attribute, last write stamp and first cluster; nothing else.
    Entry expected{};
    // The name bytes are taken over as found, since the search has already matched them.
    // Everything not set below is expected to be zero, creation and access stamps included.
    std::copy_n(made.entry.begin(), 11, expected.begin());
    expected[11] = 0x10;
    expected[12] = 0x08;  // the name was all lower case
    store_le32(&expected[22], Stamp);
    store_le16(&expected[26], static_cast<std::uint16_t>(made.cluster));
    // Only FAT32 keeps the upper 16 bits of the cluster number, at offset 20; the other kinds
    // leave that field zero.
    if (GetParam().kind == Fat32) store_le16(&expected[20], static_cast<std::uint16_t>(made.cluster >> 16));
    EXPECT_EQ(made.entry, expected);

    // One cluster, ending its chain.
    EXPECT_EQ(disk->chain(made.cluster), std::vector<std::uint32_t>{made.cluster});

    const std::uint32_t first = disk->first_sector(made.cluster);
    const Bytes dots = disk->sector(first);
    Bytes want(512, 0);
    std::fill_n(want.begin(), 11, ' ');
    want[0] = '.';
    want[11] = 0x10;
    store_le32(&want[22], Stamp);
    store_le16(&want[26], static_cast<std::uint16_t>(made.cluster));
    if (GetParam().kind == Fat32) store_le16(&want[20], static_cast<std::uint16_t>(made.cluster >> 16));
    // The second record starts as a copy of the first, so only the second name byte and the
    // cluster fields differ.
    std::copy_n(want.begin(), 32, want.begin() + 32);
    want[33] = '.';
    store_le16(&want[32 + 26], static_cast<std::uint16_t>(made.dot_dot));
    // Written on every kind, because the copy brought along the upper half of the directory's own
    // cluster.
    store_le16(&want[32 + 20], GetParam().kind == Fat32 ? static_cast<std::uint16_t>(made.dot_dot >> 16) : 0);
    EXPECT_EQ(Bytes(dots.begin(), dots.begin() + 32), Bytes(want.begin(), want.begin() + 32));
    EXPECT_EQ(Bytes(dots.begin() + 32, dots.begin() + 64), Bytes(want.begin() + 32, want.begin() + 64));
    // The parent holds its child's entry behind the dot entries.
    const std::size_t rest = made.dot_dot == 0 ? 96 : 64;
    EXPECT_EQ(Bytes(dots.begin() + static_cast<std::ptrdiff_t>(rest), dots.end()), Bytes(512 - rest, 0));
    for (std::uint32_t s = 1; s < volume->cluster_sectors; ++s) {
      EXPECT_EQ(disk->sector(first + s), Bytes(512, 0)) << s;
    }
  }
}

TEST_F(DirectoryTest, DeepDirectoriesPointBackAtTheirParents) {
  const char* paths[] = {"a", "a/b", "a/b/c", "a/b/c/d"};
  for (const char* path : paths) ASSERT_EQ(make_directory(*volume, path), Ok) << path;
  // Carries the cluster of the level above. It starts at 0, so "a" must point back at the root,
  // and each later level at the cluster just visited.
  std::uint32_t parent = 0;
  for (const char* name : {"A          ", "B          ", "C          ", "D          "}) {
    SCOPED_TRACE(name);
    const auto entry = disk->find(parent, name);
    ASSERT_TRUE(entry.has_value());
    const std::uint32_t cluster = disk->cluster_of(*entry);
    const std::vector<Entry> inside = disk->entries(cluster);
    EXPECT_EQ(disk->cluster_of(inside[0]), cluster);
    EXPECT_EQ(disk->cluster_of(inside[1]), parent);
    parent = cluster;
  }
}

TEST_F(DirectoryTest, Fat32HighHalfOfTheClusterNumber) {
  make_volume(Fat32Config);
  volume->alloc_hint = 0x10000 + 0x22;  // the next clusters lie above 65535
  ASSERT_EQ(make_directory(*volume, "high"), Ok);
  ASSERT_EQ(make_directory(*volume, "high/low"), Ok);
  const auto high = disk->find(0, "HIGH       ");
  ASSERT_TRUE(high.has_value());
  // With the hint at 0x10022 the first cluster taken is 0x10023, stored as 0x0001 at offset 20 and
  // 0x0023 at offset 26.
  EXPECT_EQ(load_le16(&(*high)[20]), 0x0001u);
  EXPECT_EQ(load_le16(&(*high)[26]), 0x0023u);
  const std::vector<Entry> inside = disk->entries(0x10023);
  EXPECT_EQ(load_le16(&inside[0][20]), 0x0001u);
  EXPECT_EQ(load_le16(&inside[0][26]), 0x0023u);
  EXPECT_EQ(load_le16(&inside[1][20]), 0u);  // the root
  EXPECT_EQ(load_le16(&inside[1][26]), 0u);
  const auto low = disk->find(0x10023, "LOW        ");
  ASSERT_TRUE(low.has_value());
  const std::vector<Entry> deeper = disk->entries(disk->cluster_of(*low));
  // Here the parent isn't the root, so the dot-dot entry must carry both halves of 0x10023.
  EXPECT_EQ(load_le16(&deeper[1][20]), 0x0001u);
  EXPECT_EQ(load_le16(&deeper[1][26]), 0x0023u);
}

// Every sector of the new cluster is written, the first with the dot entries and the others with
// zeros, and no sector beyond it.
TEST_F(DirectoryTest, EightSectorsPerClusterAreAllWritten) {
  make_volume({"Fat12x8", 4, 4096, Fat12});
  ASSERT_EQ(volume->cluster_sectors, 8u);
  ASSERT_EQ(sync_volume(*volume), Ok);
  const std::uint32_t first = disk->first_sector(2);
  // Nothing may have been written this far yet, or the highest sector would tell nothing about the
  // new directory. Cluster 2 is the first data cluster and the one the directory gets.
  ASSERT_LT(image->device().highest_sector(), first);
  ASSERT_EQ(make_directory(*volume, "eight"), Ok);
  // Eight sectors counted from first end at first + 7; a higher value would mean a write into the
  // next cluster.
  EXPECT_EQ(image->device().highest_sector(), first + 7);
}

TEST_F(DirectoryTest, EightSectorsPerClusterOverwriteOldContent) {
  make_volume({"Fat12x8", 4, 4096, Fat12});
  const std::uint32_t first = disk->first_sector(2);
  // Marks nine sectors: the eight of cluster 2 and the first of cluster 3, which has to keep its
  // bytes.
  for (std::uint32_t s = 0; s <= 8; ++s) image->write_sector(first + s, Bytes(512, 0xAA));
  ASSERT_EQ(make_directory(*volume, "eight"), Ok);
  const auto entry = disk->find(0, "EIGHT      ");
  ASSERT_TRUE(entry.has_value());
  // If another cluster had been chosen, the checks below would not look at the overwritten
  // sectors.
  ASSERT_EQ(disk->cluster_of(*entry), 2u);
  EXPECT_EQ(disk->sector(first)[0], '.');
  // Byte 64 begins the third record, where a zero ends the directory.
  EXPECT_EQ(disk->sector(first)[64], 0x00);
  EXPECT_EQ(disk->sector(first)[511], 0x00);
  for (std::uint32_t s = 1; s < 8; ++s) EXPECT_EQ(disk->sector(first + s), Bytes(512, 0)) << s;
  EXPECT_EQ(disk->sector(first + 8), Bytes(512, 0xAA));
}

TEST_F(DirectoryTest, FullVolumeIsDeniedAndUnchanged) {
  make_volume(Fat12Config);
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "filler.bin"), Ok);
  // These 2 MiB are more than the volume can hold. The write still answers Ok, and the short count
  // together with zero free clusters shows that it is full.
  const Bytes data(2 * 1048576, 1);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), static_cast<std::uint32_t>(data.size()), written), Ok);
  ASSERT_LT(written, data.size());
  ASSERT_EQ(close_file(file), Ok);
  ASSERT_EQ(free_clusters(*volume), 0u);
  ASSERT_EQ(sync_volume(*volume), Ok);
  const auto before = disk->snapshot(0);

  EXPECT_EQ(make_directory(*volume, "more"), Denied);
  // Allocation comes before registration, so a long name must not leave long-name entries in the
  // root either.
  EXPECT_EQ(make_directory(*volume, "Long Directory Name"), Denied);
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(disk->snapshot(0), before);
}

TEST_F(DirectoryTest, FullParentReleasesTheNewCluster) {
  // Fill every entry of the fixed root area by hand.
  for (std::uint32_t s = 0; s < volume->root_entry_count / 16u; ++s) {
    Bytes bytes(512, 0);
    for (std::uint32_t i = 0; i < 16; ++i) {
      const std::string name = "F" + std::to_string(1000 + s * 16 + i) + "   TXT";
      std::copy(name.begin(), name.end(), bytes.begin() + i * 32);
      bytes[i * 32 + 11] = 0x20;
    }
    image->write_sector(volume->root_start + s, bytes);
  }
  const std::uint32_t used = disk->used_clusters();
  // Free clusters remain here, so allocation works and it is dir_register that refuses; the
  // cluster already written must go back.
  EXPECT_EQ(make_directory(*volume, "nofit"), Denied);
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(disk->used_clusters(), used);
}

TEST_F(DirectoryTest, DeviceFailureWhileWritingTheClusterReleasesIt) {
  ASSERT_EQ(sync_volume(*volume), Ok);
  const std::uint32_t first = disk->first_sector(2);
  testing::FaultyStore& faults = testing::inject_faults(image->device());
  // The limit is the byte offset of cluster 2, so the table and the root before it stay writable
  // and the cluster can still be released.
  faults.room = std::uint64_t{first} * 512;  // the new cluster cannot be written
  EXPECT_EQ(make_directory(*volume, "broken"), DiskError);
  // Lifted before the sync so that the table changes reach the image, where the released cluster
  // must read 0.
  faults.room = testing::FaultyStore::Unlimited;
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(disk->fat(2), 0u);
  EXPECT_EQ(disk->used_clusters(), 0u);
  EXPECT_FALSE(disk->find(0, "BROKEN     ").has_value());

  // The same name must work once the device does, which shows that the failed attempt left neither
  // an entry nor a lost cluster.
  ASSERT_EQ(make_directory(*volume, "broken"), Ok);
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_TRUE(disk->find(0, "BROKEN     ").has_value());
  EXPECT_EQ(disk->used_clusters(), 1u);
}

TEST_P(DirectoryKindTest, LongNamesComeBeforeTheShortEntry) {
  ASSERT_EQ(make_directory(*volume, "My Documents"), Ok);
  ASSERT_EQ(make_directory(*volume, "docs"), Ok);
  ASSERT_EQ(make_directory(*volume, "Docs2"), Ok);
  // Three directories give five records in order of creation, since two of them need a long-name
  // entry. The 12 characters of "My Documents" fit the 13 that one such entry holds, so its first
  // byte is 0x41: sequence number 1 plus the 0x40 flag for the last part.
  const std::vector<Entry> root = disk->entries(0);
  // "My Documents": one long-name entry, then its alias.
  EXPECT_EQ(root[0][0], 0x41);
  EXPECT_EQ(root[0][11], AttrLongName);
  EXPECT_EQ(std::string(root[1].begin(), root[1].begin() + 11), "MYDOCU~1   ");
  EXPECT_EQ(root[1][11], 0x10);
  // "docs": all lower case, the short entry alone with its case flag.
  EXPECT_EQ(std::string(root[2].begin(), root[2].begin() + 11), "DOCS       ");
  EXPECT_EQ(root[2][12], 0x08);
  // "Docs2": mixed case needs a long name, though its short name is exact.
  EXPECT_EQ(root[3][11], AttrLongName);
  EXPECT_EQ(std::string(root[4].begin(), root[4].begin() + 11), "DOCS2      ");
  // A zero first byte ends the directory, so no further record was written.
  EXPECT_EQ(root[5][0], 0x00);

  // Long name and alias both lead to the directory, whatever the letter case.
  for (const char* path : {"My Documents", "my documents", "MYDOCU~1", "Docs", "docs2"}) {
    SCOPED_TRACE(path);
    DirCursor cursor;
    EXPECT_EQ(open_directory(*volume, cursor, path), Ok);
  }
}

TEST_F(DirectoryTest, FsckAcceptsAFilledTreeOnEveryKind) {
  for (const VolumeConfig& config : {Fat12Config, Fat16Config, Fat32Config,
                                     VolumeConfig{"Fat16x4", 16, 2048, Fat16}}) {
    SCOPED_TRACE(config.name);
    make_volume(config);
    ASSERT_EQ(make_directory(*volume, "Alpha Folder"), Ok);
    ASSERT_EQ(make_directory(*volume, "Alpha Folder/beta"), Ok);
    ASSERT_EQ(make_directory(*volume, "Alpha Folder/beta/Gamma Long Name"), Ok);
    make_file("Alpha Folder/beta/file.txt", 1234);
    // Enough entries to make a subdirectory grow past its first cluster.
    for (int i = 0; i < 40; ++i) {
      // Names of 14 or 15 characters need two long-name entries plus the short one, so 40
      // directories take 120 records, or 3840 bytes.
      const std::string path = "Alpha Folder/Entry Number " + std::to_string(i);
      ASSERT_EQ(make_directory(*volume, path.c_str()), Ok) << path;
    }
    // The path is saved and the image closed before the checker opens the file by name. The last
    // make_directory has already synced the volume.
    const std::string path = image->path();
    image->close();
    std::string report;
    EXPECT_EQ(testing::fsck_image(path, path + ".padded", report), 0) << report;
  }
}

// --- look_up_path --------------------------------------------------------------------------

TEST_F(DirectoryTest, LookUpTellsFilesFromDirectories) {
  ASSERT_EQ(make_directory(*volume, "dir"), Ok);
  make_file("dir/file.txt", 3);
  struct Case {
    const char* path;
    FsResult result;
    std::uint8_t attributes;
  };
  // NoFile is kept for a missing last segment, while a missing parent or a file used as a parent
  // gives NoPath. The attributes column counts only in the Ok rows.
  const Case cases[] = {
      {"", Ok, AttrDirectory},          {"/", Ok, AttrDirectory},
      {"dir", Ok, AttrDirectory},       {"DIR/FILE.TXT", Ok, AttrArchive},
      {"dir/missing", NoFile, 0},       {"missing/file.txt", NoPath, 0},
      {"dir/file.txt/x", NoPath, 0},    {"a*b", InvalidName, 0},
      {"2:dir", InvalidDrive, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts with attributes that no successful case expects, so a result that was never filled in
    // would show.
    PathEntry found{0xFF, 0, 0};
    EXPECT_EQ(look_up_path(*volume, c.path, found), c.result);
    if (c.result == Ok) {
      EXPECT_EQ(found.attributes, c.attributes);
    }
  }
}

}  // namespace
}  // namespace dovrel
