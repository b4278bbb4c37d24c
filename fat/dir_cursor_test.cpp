/*
 * Moves directory cursors over small FAT volumes in temporary images and checks where they land,
 * what they refuse and what they change on disk. A test sets up FAT links or raw sectors, calls
 * dir_seek, dir_next or dir_reserve, then compares the cursor, the volume's window, the FAT and
 * the image's sectors with values worked out by hand. A cursor's entry points into the window
 * shared by the whole volume, and dir_seek does not load the sector it names, so code here that
 * touches an entry seeks first, loads the window second and marks it dirty last.
 */
#include "fat/dir_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "fat/fat_chain.h"
#include "fat/volume_mount.h"
#include "platform/little_endian.h"
#include "tests/support/engine_images.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using testing::link;
using testing::TempImage;

// As byte 0 of an entry this is neither the end mark 0x00 nor the deleted mark 0xE5, so
// dir_reserve counts the entry as taken. A sector filled with it holds 16 taken entries.
constexpr std::uint8_t Used = 'A';

using testing::filled;

// The cursor comes back without a position: its sector is 0 and its entry null until dir_seek or
// dir_reserve places it. Start cluster 0 stands for the root directory.
DirCursor cursor_on(FatVolume& v, std::uint32_t start_cluster) {
  DirCursor cursor;
  cursor.volume = &v;
  cursor.start_cluster = start_cluster;
  return cursor;
}

// Writes a whole entry at `offset` of the cursor's directory, as the directory layer does.
void put_cursor_entry(DirCursor& cursor, std::uint32_t offset, const std::array<std::uint8_t, 32>& entry) {
  ASSERT_EQ(dir_seek(cursor, offset), Ok);
  // dir_seek only computes the address inside the window. Without this load the copy would land in
  // whatever sector the window happens to hold.
  ASSERT_EQ(load_window(*cursor.volume, cursor.sector), Ok);
  std::copy(entry.begin(), entry.end(), cursor.entry);
  cursor.volume->window_dirty = 1;
}

// Marks byte 0 of the first entries of a directory: used, deleted or end.
void mark_entries(DirCursor& cursor, const std::vector<std::uint8_t>& first_bytes) {
  // Changes byte 0 alone, which is all that the search in dir_reserve looks at. Entries behind the
  // list stay as they were.
  for (std::size_t i = 0; i < first_bytes.size(); ++i) {
    ASSERT_EQ(dir_seek(cursor, static_cast<std::uint32_t>(i * 32)), Ok);
    ASSERT_EQ(load_window(*cursor.volume, cursor.sector), Ok);
    cursor.entry[0] = first_bytes[i];
    cursor.volume->window_dirty = 1;
  }
}

// A name for entry `n` of a test directory, in 8.3 directory form.
std::array<char, 12> file_name(unsigned n) {
  // Eleven characters and the terminating zero that snprintf writes: 2 becomes F0000002TXT, a body
  // of eight and an extension of three.
  std::array<char, 12> name{};
  std::snprintf(name.data(), name.size(), "F%07uTXT", n);
  return name;
}

// --- entry_cluster / set_entry_cluster ---------------------------------------------------------

TEST(EntryCluster, HighHalfOnlyOnFat32) {
  FatVolume v;
  std::array<std::uint8_t, 32> entry{};
  // Marks the high half with bytes that a FAT16 volume must neither overwrite nor read. If they
  // were read, the cluster would come out as 0xBBAA2345 instead of 0x2345.
  entry[20] = 0xAA;
  entry[21] = 0xBB;

  v.fat_kind = Fat16;
  set_entry_cluster(v, entry.data(), 0x00012345);
  EXPECT_EQ(entry[26], 0x45);
  EXPECT_EQ(entry[27], 0x23);
  EXPECT_EQ(entry[20], 0xAA);
  EXPECT_EQ(entry[21], 0xBB);
  EXPECT_EQ(entry_cluster(v, entry.data()), 0x2345u);

  v.fat_kind = Fat32;
  set_entry_cluster(v, entry.data(), 0x00012345);
  EXPECT_EQ(entry[20], 0x01);
  EXPECT_EQ(entry[21], 0x00);
  EXPECT_EQ(entry_cluster(v, entry.data()), 0x00012345u);
  set_entry_cluster(v, entry.data(), 0x0FEDCBA9);
  EXPECT_EQ(entry_cluster(v, entry.data()), 0x0FEDCBA9u);
}

// --- dir_seek ---------------------------------------------------------------------------------

TEST(DirSeek, RootOfFat16IsTheFixedArea) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  DirCursor cursor = cursor_on(v, 0);
  ASSERT_EQ(dir_seek(cursor, 0), Ok);
  EXPECT_EQ(cursor.cluster, 0u);
  EXPECT_EQ(cursor.sector, v.root_start);
  EXPECT_EQ(cursor.entry, v.window.data());
  EXPECT_EQ(cursor.offset, 0u);

  // 0x3FE0 is 511 * 32, the last of the 512 root entries: 16352 bytes are 31 whole sectors and 480
  // bytes. One entry further, 0x4000, is already outside.
  ASSERT_EQ(dir_seek(cursor, 0x3FE0), Ok);
  EXPECT_EQ(cursor.sector, v.root_start + 31);
  EXPECT_EQ(cursor.entry, v.window.data() + 480);
  EXPECT_EQ(dir_seek(cursor, 0x4000), InternalError);
  EXPECT_EQ(dir_seek(cursor, 16), InternalError);
  EXPECT_EQ(dir_seek(cursor, 1), InternalError);
}

TEST(DirSeek, RootOfFat32IsTheRootClusterChain) {
  TempImage image(60);
  FatVolume& v = testing::mount_formatted(image, 512);
  DirCursor cursor = cursor_on(v, 0);
  ASSERT_EQ(dir_seek(cursor, 0), Ok);
  // On FAT32 the start cluster 0 is replaced by the root's real cluster, so the cursor does not
  // keep the 0 that marks the fixed root area.
  EXPECT_EQ(cursor.cluster, 2u);
  EXPECT_EQ(cursor.sector, 993u);
  EXPECT_EQ(cursor.entry, v.window.data());
  // The root is one cluster long.
  EXPECT_EQ(dir_seek(cursor, 512), InternalError);
}

// A FAT12 volume of 4 MiB with clusters of four sectors (2048 bytes); data from sector 40.
class ChainDirectory : public ::testing::Test {
 protected:
  ChainDirectory() : image(4), v(testing::mount_formatted(image, 2048)) {}
  std::uint32_t first_sector(std::uint32_t cluster) { return cluster_to_sector(v, cluster); }

  // Declared before the reference, because members are built in this order and mount_formatted
  // needs a finished image.
  TempImage image;
  FatVolume& v;
};

struct SeekCase {
  std::uint32_t offset;
  std::uint32_t cluster;
  std::uint32_t sector_in_cluster;
};

TEST_F(ChainDirectory, SeekFollowsTheChain) {
  ASSERT_EQ(v.cluster_sectors, 4);
  // The clusters are deliberately not adjacent, so a seek that merely counted sectors onward would
  // land in the wrong place.
  link(v, {2, 5, 9});
  DirCursor cursor = cursor_on(v, 2);
  // The last case is offset 6112: two links use up 4096 bytes and lead to cluster 9, and the
  // remaining 2016 bytes are three sectors and 480 bytes.
  for (const SeekCase c : {SeekCase{0, 2, 0}, SeekCase{544, 2, 1}, SeekCase{2048, 5, 0},
                           SeekCase{4096 + 2016, 9, 3}}) {
    ASSERT_EQ(dir_seek(cursor, c.offset), Ok) << c.offset;
    EXPECT_EQ(cursor.offset, c.offset);
    EXPECT_EQ(cursor.cluster, c.cluster) << c.offset;
    EXPECT_EQ(cursor.sector, first_sector(c.cluster) + c.sector_in_cluster) << c.offset;
    EXPECT_EQ(cursor.entry, v.window.data() + c.offset % 512) << c.offset;
  }
  EXPECT_EQ(dir_seek(cursor, 3 * 2048), InternalError);  // past the end of the chain
}

struct BadSeekCase {
  const char* name;
  std::uint32_t start_cluster;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // cluster, FAT value
  std::uint32_t offset;
};
// GoogleTest finds this overload by its name and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const BadSeekCase& c, std::ostream* out) { *out << c.name; }

class BadSeek : public ChainDirectory, public ::testing::WithParamInterface<BadSeekCase> {};

TEST_P(BadSeek, IsInternalError) {
  const BadSeekCase& c = GetParam();
  for (const auto& [cluster, value] : c.entries) ASSERT_EQ(write_fat_entry(v, cluster, value), Ok);
  DirCursor cursor = cursor_on(v, c.start_cluster);
  EXPECT_EQ(dir_seek(cursor, c.offset), InternalError);
}

// With data from sector 40, the 8192 sectors hold 2038 clusters, numbered 2 to 2039, so 2040 is
// the first number past the end. The two cases with offset 0 follow no link at all: they are
// refused because cluster_to_sector gives 0 for the start cluster.
INSTANTIATE_TEST_SUITE_P(
    Chains, BadSeek,
    ::testing::Values(BadSeekCase{"FreeLink", 2, {{2, 0}}, 2048},
                      BadSeekCase{"ReservedLink", 2, {{2, 1}}, 2048},
                      BadSeekCase{"LinkPastTheLastCluster", 2, {{2, 5}, {5, 2040}}, 4096},
                      BadSeekCase{"StartClusterOne", 1, {}, 0},
                      BadSeekCase{"StartPastTheLastCluster", 2040, {}, 0},
                      BadSeekCase{"StartPastTheLastClusterFurtherOn", 5000, {}, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainDirectory, SeekInALoopingChainEndsAfterTheOffset) {
  link(v, {2, 5});
  ASSERT_EQ(write_fat_entry(v, 5, 2), Ok);
  DirCursor cursor = cursor_on(v, 2);
  // 1023 links into the loop 2, 5, 2, ...
  ASSERT_EQ(dir_seek(cursor, MaxDirBytes - 32), Ok);
  // 1023 is odd, so the walk from cluster 2 ends on 5. The 2016 bytes left over fall into the
  // cluster's last sector.
  EXPECT_EQ(cursor.cluster, 5u);
  EXPECT_EQ(cursor.sector, first_sector(5) + 3);
}

TEST_F(ChainDirectory, SeekThatCannotReadTheFatIsDiskError) {
  link(v, {2, 5});
  // A dirty window has to be written out before it can take a FAT sector, and this sector number
  // lies outside the device, so the write fails. It is set after link, which needs a working
  // window itself.
  v.window_sector = image.device().sectors + 1;
  v.window_dirty = 1;
  DirCursor cursor = cursor_on(v, 2);
  EXPECT_EQ(dir_seek(cursor, 2048), DiskError);
}

// --- dir_next ---------------------------------------------------------------------------------

TEST(DirNext, WalksTheFixedRootAndStopsAtItsEnd) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  DirCursor cursor = cursor_on(v, 0);
  ASSERT_EQ(dir_seek(cursor, 480), Ok);
  ASSERT_EQ(dir_next(cursor, false), Ok);
  EXPECT_EQ(cursor.offset, 512u);
  EXPECT_EQ(cursor.sector, v.root_start + 1);
  EXPECT_EQ(cursor.entry, v.window.data());
  ASSERT_EQ(dir_next(cursor, false), Ok);
  EXPECT_EQ(cursor.entry, v.window.data() + 32);
  EXPECT_EQ(cursor.sector, v.root_start + 1);

  // The last of 512 entries: the root cannot grow, even with stretch.
  ASSERT_EQ(dir_seek(cursor, 0x3FE0), Ok);
  // An unchanged hint and a FAT entry 2 that is still free show that no cluster was taken for a
  // root that cannot grow.
  const std::uint32_t hint = v.alloc_hint;
  EXPECT_EQ(dir_next(cursor, true), NoFile);
  EXPECT_EQ(cursor.sector, 0u);
  // The first NoFile set the sector to 0, and dir_next ends at once on such a cursor, so asking
  // again is harmless.
  EXPECT_EQ(dir_next(cursor, true), NoFile);
  EXPECT_EQ(v.alloc_hint, hint);
  EXPECT_EQ(read_fat_entry(v, 2), 0u);
}

TEST_F(ChainDirectory, NextCrossesSectorsAndClusters) {
  link(v, {2, 5});
  DirCursor cursor = cursor_on(v, 2);
  ASSERT_EQ(dir_seek(cursor, 480), Ok);
  ASSERT_EQ(dir_next(cursor, false), Ok);
  EXPECT_EQ(cursor.cluster, 2u);
  EXPECT_EQ(cursor.sector, first_sector(2) + 1);

  // 2016 is the last entry of a 2048-byte cluster. At offset 2048 the sector count, 4, is a
  // multiple of the cluster size and the link is followed; at 512 above, the count was 1 and the
  // cursor just went to the next sector.
  ASSERT_EQ(dir_seek(cursor, 2016), Ok);
  ASSERT_EQ(dir_next(cursor, false), Ok);
  EXPECT_EQ(cursor.offset, 2048u);
  EXPECT_EQ(cursor.cluster, 5u);
  EXPECT_EQ(cursor.sector, first_sector(5));
  EXPECT_EQ(cursor.entry, v.window.data());

  // The chain ends after cluster 5.
  ASSERT_EQ(dir_seek(cursor, 4064), Ok);
  EXPECT_EQ(dir_next(cursor, false), NoFile);
  EXPECT_EQ(cursor.sector, 0u);
  EXPECT_EQ(dir_next(cursor, false), NoFile);
  EXPECT_EQ(read_fat_entry(v, 5), 0xFFFu);
}

TEST_F(ChainDirectory, NextIntoAFreeOrReservedLinkIsInternalError) {
  for (const std::uint32_t value : {0u, 1u}) {
    ASSERT_EQ(write_fat_entry(v, 2, 0xFFF), Ok);
    DirCursor cursor = cursor_on(v, 2);
    ASSERT_EQ(dir_seek(cursor, 2016), Ok);
    ASSERT_EQ(write_fat_entry(v, 2, value), Ok);
    // Stretch is on, yet a free or reserved link must not pass for the end of the chain, or a
    // broken directory would be extended.
    EXPECT_EQ(dir_next(cursor, true), InternalError) << value;
  }
}

TEST_F(ChainDirectory, StretchAddsOneZeroFilledCluster) {
  link(v, {2, 5});
  // The search starts after the chain's last cluster. Whatever the free clusters held before
  // must not show through.
  for (std::uint32_t s = first_sector(6); s < first_sector(8); ++s) image.write_sector(s, filled(0x5A));

  DirCursor cursor = cursor_on(v, 2);
  ASSERT_EQ(dir_seek(cursor, 4064), Ok);
  ASSERT_EQ(dir_next(cursor, true), Ok);
  EXPECT_EQ(cursor.offset, 4096u);
  EXPECT_EQ(cursor.cluster, 6u);
  EXPECT_EQ(cursor.sector, first_sector(6));
  EXPECT_EQ(cursor.entry, v.window.data());
  // The window holds the new cluster's first sector, clean and zero.
  EXPECT_EQ(v.window_sector, first_sector(6));
  EXPECT_EQ(v.window_dirty, 0);
  EXPECT_TRUE(std::all_of(v.window.begin(), v.window.end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(read_fat_entry(v, 5), 6u);
  EXPECT_EQ(read_fat_entry(v, 6), 0xFFFu);
  // Read from the image and not from the window, which holds only the first of the four sectors.
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(image.read_sector(first_sector(6) + i), filled(0)) << i;
  }
  // The next cluster keeps its old bytes, so the zero fill stopped exactly at the cluster's end.
  EXPECT_EQ(image.read_sector(first_sector(7)), filled(0x5A));
}

TEST(DirNext, StretchOnAFullVolumeIsDenied) {
  TempImage image(TempImage::Sectors{128});
  FatVolume& v = testing::mount_formatted(image, 512);
  for (std::uint32_t n = 2; n < v.fat_entry_count; ++n) ASSERT_EQ(write_fat_entry(v, n, 0xFFF), Ok);
  DirCursor cursor = cursor_on(v, 2);
  ASSERT_EQ(dir_seek(cursor, 480), Ok);
  EXPECT_EQ(dir_next(cursor, true), Denied);
  EXPECT_EQ(read_fat_entry(v, 2), 0xFFFu);
}

TEST(DirNext, ZeroFillThatCannotWriteIsDiskError) {
  // A 4 MiB volume on a 1 MiB device: clusters from about 1980 on lie past the device's end.
  TempImage image(1);
  testing::write_volume(image, 0, testing::fat16_boot(8192, 1, 1, 33), Fat16);
  ASSERT_EQ(testing::mount_test_volume(image), Ok);
  FatVolume& v = image.volume();
  // The device has 2048 sectors, so cluster 3000 lies beyond it while the FAT at the front can
  // still be written. The seek below succeeds because it does not read the directory's sector.
  link(v, {3000});
  DirCursor cursor = cursor_on(v, 3000);
  ASSERT_EQ(dir_seek(cursor, 480), Ok);
  EXPECT_EQ(dir_next(cursor, true), DiskError);
  // The window keeps the zeros it could not write; dropped here, the FAT shows that nothing was
  // undone: the new cluster stays chained.
  EXPECT_EQ(v.window_dirty, 1);
  // Reading the FAT needs the window. Left dirty, it would first try to write the zeros again and
  // fail in the same way.
  v.window_dirty = 0;
  EXPECT_EQ(read_fat_entry(v, 3000), 3001u);
}

// A directory of 4096 one-sector clusters is exactly 2 MiB long.
class TwoMiBDirectory : public ::testing::Test {
 protected:
  // Builds the chain through extend_chain, where 0 as the last cluster starts a new one. On the
  // fresh volume this gives clusters 2 to 4097, which the first test below confirms.
  TwoMiBDirectory() : image(4), v(testing::mount_formatted(image, 512)) {
    first = extend_chain(v, 0);
    std::uint32_t last = first;
    for (int i = 1; i < 4096; ++i) last = extend_chain(v, last);
    end = last;
  }

  TempImage image;
  FatVolume& v;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

TEST_F(TwoMiBDirectory, NextAtTwoMiBIsNoFileAndChangesNothing) {
  ASSERT_EQ(first, 2u);
  ASSERT_EQ(end, 4097u);
  DirCursor cursor = cursor_on(v, first);
  ASSERT_EQ(dir_seek(cursor, MaxDirBytes - 32), Ok);
  ASSERT_EQ(cursor.cluster, end);
  const DirCursor before = cursor;
  const std::uint32_t hint = v.alloc_hint;

  // The limit is checked before anything moves, so the cursor stays on its last entry. At the end
  // of a chain or of the fixed root the sector becomes 0 instead.
  EXPECT_EQ(dir_next(cursor, true), NoFile);
  EXPECT_EQ(cursor.offset, before.offset);
  EXPECT_EQ(cursor.sector, before.sector);
  EXPECT_EQ(cursor.cluster, before.cluster);
  EXPECT_EQ(cursor.entry, before.entry);
  EXPECT_EQ(v.alloc_hint, hint);
  EXPECT_GE(read_fat_entry(v, end), v.fat_entry_count);
}

TEST_F(TwoMiBDirectory, ReserveInAFullDirectoryIsDenied) {
  for (std::uint32_t c = first; c <= end; ++c) {
    image.write_sector(cluster_to_sector(v, c), filled(Used));
  }
  DirCursor cursor = cursor_on(v, first);
  const std::uint32_t hint = v.alloc_hint;
  // dir_next reports NoFile at the limit, and dir_reserve turns that into Denied. No cluster may
  // be added on the way, although the volume still has free ones.
  EXPECT_EQ(dir_reserve(cursor, 1), Denied);
  EXPECT_EQ(v.alloc_hint, hint);
  EXPECT_GE(read_fat_entry(v, end), v.fat_entry_count);
}

TEST(DirNext, LoopingChainEndsAtTwoMiB) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  link(v, {2, 3});
  ASSERT_EQ(write_fat_entry(v, 3, 2), Ok);
  DirCursor cursor = cursor_on(v, 2);
  ASSERT_EQ(dir_seek(cursor, 0), Ok);
  // The loop has no end mark, so only the 2 MiB limit can stop it: 65,536 entries are 65,535
  // steps. The bound of 70000 keeps a missing limit from hanging the test.
  std::uint32_t steps = 0;
  while (dir_next(cursor, true) == Ok) ASSERT_LT(++steps, 70000u);
  EXPECT_EQ(steps, 65535u);
  EXPECT_EQ(cursor.offset, MaxDirBytes - 32);
}

// --- dir_reserve ------------------------------------------------------------------------------

struct ReserveCase {
  const char* name;
  std::vector<std::uint8_t> first_bytes;  // of the first entries; the rest are never used
  std::uint32_t count;
  std::uint32_t offset;                   // of the last entry of the run
};
void PrintTo(const ReserveCase& c, std::ostream* out) { *out << c.name; }

class ReserveInRoot : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(ReserveInRoot, FindsTheFirstRun) {
  const ReserveCase& c = GetParam();
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  DirCursor cursor = cursor_on(v, 0);
  mark_entries(cursor, c.first_bytes);
  ASSERT_EQ(dir_reserve(cursor, c.count), Ok);
  // The cursor rests on the last entry of the run, so the run starts (count - 1) * 32 bytes
  // earlier. In DeletedEntriesCount the lone deleted entry 1 is too short for two; entries 3 and 4
  // fit, and 4 * 32 is 128.
  EXPECT_EQ(cursor.offset, c.offset);
  EXPECT_EQ(cursor.sector, v.root_start + c.offset / 512);
  // The sector found is already in the window, so a caller can write through cursor.entry without
  // loading it.
  EXPECT_EQ(v.window_sector, cursor.sector);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReserveInRoot,
    ::testing::Values(
        ReserveCase{"EmptyDirectory", {}, 1, 0},
        ReserveCase{"FirstFreeSlot", {Used, Used}, 1, 64},
        ReserveCase{"DeletedEntriesCount", {Used, 0xE5, Used, 0xE5, 0xE5}, 2, 128},
        ReserveCase{"RunGoesPastTheEndMark", {Used, 0xE5, 0x00}, 3, 96},
        ReserveCase{"UsedEntryResetsTheRun", {0xE5, 0xE5, Used, 0xE5}, 3, 160},
        // 0x05 stands for a name beginning with 0xE5: the slot is in use.
        ReserveCase{"KanjiLeadIsUsed", {0x05, 0xE5}, 2, 64},
        ReserveCase{"RunOverASectorBoundary", std::vector<std::uint8_t>(15, Used), 3, 544}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DirReserve, FullFixedRootIsDenied) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  // 32 sectors of 16 entries cover all 512 entries of the root.
  for (std::uint32_t s = 0; s < 32; ++s) image.write_sector(v.root_start + s, filled(Used));
  DirCursor cursor = cursor_on(v, 0);
  EXPECT_EQ(dir_reserve(cursor, 1), Denied);
  EXPECT_EQ(read_fat_entry(v, 2), 0u);
  EXPECT_EQ(v.alloc_hint, 0xFFFFFFFFu);
}

TEST(DirReserve, FullVolumeIsDenied) {
  TempImage image(TempImage::Sectors{128});
  FatVolume& v = testing::mount_formatted(image, 512);
  for (std::uint32_t n = 2; n < v.fat_entry_count; ++n) ASSERT_EQ(write_fat_entry(v, n, 0xFFF), Ok);
  // The directory's only cluster is full and no other is free, so the search fails when it tries
  // to stretch. The caller sees the same Denied as for a full fixed root.
  image.write_sector(cluster_to_sector(v, 2), filled(Used));
  DirCursor cursor = cursor_on(v, 2);
  EXPECT_EQ(dir_reserve(cursor, 1), Denied);
}

TEST(DirReserve, EmptyRunIsAMalformedRequest) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  DirCursor cursor = cursor_on(v, 0);
  // A count of 0 has to be refused up front: the search compares after counting a free entry, so
  // its run would never equal 0.
  EXPECT_EQ(dir_reserve(cursor, 0), InternalError);
}

TEST(DirReserve, PassesOnASeekFailure) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  DirCursor cursor = cursor_on(v, 9000);  // no such cluster
  EXPECT_EQ(dir_reserve(cursor, 1), InternalError);
}

TEST_F(ChainDirectory, ReserveRunContinuesIntoANewCluster) {
  link(v, {2});
  for (std::uint32_t s = 0; s < 4; ++s) image.write_sector(first_sector(2) + s, filled(Used));
  // The last two entries of the only cluster are deleted.
  std::vector<std::uint8_t> last = filled(Used);
  // Bytes 448 and 480 of the fourth sector are entries 62 and 63. With entry 64, the first of the
  // new cluster, they make the run of three, so the count must survive the step into another
  // cluster.
  last[448] = 0xE5;
  last[480] = 0xE5;
  image.write_sector(first_sector(2) + 3, last);

  DirCursor cursor = cursor_on(v, 2);
  ASSERT_EQ(dir_reserve(cursor, 3), Ok);
  EXPECT_EQ(cursor.offset, 2048u);
  EXPECT_EQ(cursor.cluster, 3u);
  EXPECT_EQ(read_fat_entry(v, 2), 3u);
}

// A full subdirectory of one cluster grows by exactly one cluster, written with zeros, and the
// volume stays valid once the new entries are filled in.
TEST_F(ChainDirectory, ReserveGrowsAFullSubdirectoryByOneCluster) {
  std::uint32_t free_before = 0;
  ASSERT_EQ(count_free_clusters(v, free_before), Ok);

  const std::uint32_t dir = extend_chain(v, 0);
  ASSERT_EQ(dir, 2u);
  DirCursor root = cursor_on(v, 0);
  // The root entry makes the chain belong to a directory; without it the check at the end would
  // meet a cluster that nothing refers to.
  put_cursor_entry(root, 0, testing::short_entry("SUB        ", AttrDirectory, dir, 0));
  DirCursor sub = cursor_on(v, dir);
  put_cursor_entry(sub, 0, testing::short_entry(".          ", AttrDirectory, dir, 0));
  // By FAT convention the parent link holds 0 when the parent is the root directory.
  put_cursor_entry(sub, 32, testing::short_entry("..         ", AttrDirectory, 0, 0));
  // Entries 2 to 63 fill the rest of the 64 that fit in 2048 bytes. They are empty files, with
  // cluster 0 and size 0, so they take no clusters of their own.
  for (unsigned n = 2; n < 64; ++n) {
    put_cursor_entry(sub, n * 32, testing::short_entry(file_name(n).data(), AttrArchive, 0, 0));
  }
  // The clusters after it hold old data.
  for (std::uint32_t s = first_sector(3); s < first_sector(5); ++s) image.write_sector(s, filled(0x5A));

  ASSERT_EQ(dir_reserve(sub, 3), Ok);
  // No entry was free, so the run is entries 64 to 66 and the cursor stands on the last: 66 * 32
  // is 2112.
  EXPECT_EQ(sub.offset, 2048u + 64);
  EXPECT_EQ(sub.cluster, 3u);
  EXPECT_EQ(sub.sector, first_sector(3));
  EXPECT_EQ(sub.entry, v.window.data() + 64);
  EXPECT_EQ(read_fat_entry(v, 2), 3u);
  EXPECT_GE(read_fat_entry(v, 3), v.fat_entry_count);
  // One cluster went to the subdirectory itself and one to its growth.
  EXPECT_EQ(v.free_clusters, free_before - 2);
  for (std::uint32_t s = 0; s < 4; ++s) EXPECT_EQ(image.read_sector(first_sector(3) + s), filled(0)) << s;
  EXPECT_EQ(image.read_sector(first_sector(4)), filled(0x5A));

  for (unsigned n = 64; n < 67; ++n) {
    put_cursor_entry(sub, n * 32, testing::short_entry(file_name(n).data(), AttrArchive, 0, 0));
  }
  // The last entries may still be only in the window, so the volume is synced before the image is
  // checked.
  ASSERT_EQ(sync_volume(v), Ok);
  EXPECT_EQ(testing::fsck_failure(image), "");
}

}  // namespace
}  // namespace dovrel
