/*
 * Checks when the one-sector window of a mounted volume reaches the device and when it must not.
 * Each test mounts a temporary image; most then compare the bytes in volume.window with those on
 * the image, which read_sector and write_sector reach without going through the window. Several
 * tests set window_sector and window_dirty by hand, to aim a flush at a chosen sector or past the
 * end of the device. Cluster numbering, the mirroring of FAT sectors and the FAT32 information
 * sector are checked the same way, against fixed sector numbers.
 */
#include "fat/fat_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

using testing::TempImage;

using testing::filled;

std::vector<std::uint8_t> window_bytes(const FatVolume& volume) {
  return {volume.window.begin(), volume.window.end()};
}

// Changes the window as a user does: a byte, then the dirty mark.
void change_window(FatVolume& volume, std::uint8_t byte) {
  volume.window.fill(byte);
  // flush_window goes by this mark alone and does not compare bytes, so without it the change
  // would not reach the device.
  volume.window_dirty = 1;
}

// --- cluster_to_sector ------------------------------------------------------------------------

struct ClusterCase {
  std::uint32_t cluster;
  std::uint32_t sector;
};

TEST(ClusterToSector, OneSectorClusters) {
  TempImage image(32);
  const FatVolume& v = testing::mount_formatted(image, 512);
  // The expected sectors below are worked out from this layout, so it is pinned first.
  ASSERT_EQ(v.data_start, 290u);
  ASSERT_EQ(v.fat_entry_count, 65248u);
  // Clusters 0 and 1 wrap to huge values in the unsigned cluster - 2, so one comparison turns them
  // away together with 65248, the first number past the end. The last cluster, 65247, lands on
  // sector 65535, the last of the 32 MiB image.
  for (const ClusterCase c : {ClusterCase{0, 0}, ClusterCase{1, 0}, ClusterCase{2, 290},
                              ClusterCase{3, 291}, ClusterCase{65247, 290 + 65245},
                              ClusterCase{65248, 0}, ClusterCase{0xFFFFFFFF, 0}}) {
    EXPECT_EQ(cluster_to_sector(v, c.cluster), c.sector) << "cluster " << c.cluster;
  }
}

TEST(ClusterToSector, FourSectorClusters) {
  TempImage image(4);
  const FatVolume& v = testing::mount_formatted(image, 2048);
  ASSERT_EQ(v.cluster_sectors, 4);
  ASSERT_EQ(v.data_start, 40u);
  ASSERT_EQ(v.fat_entry_count, 2040u);
  // Neighbouring clusters lie four sectors apart. Cluster 2039 starts at 40 + 2037 * 4 = 8188 and
  // so fills the last four of the image's 8192 sectors.
  for (const ClusterCase c : {ClusterCase{1, 0}, ClusterCase{2, 40}, ClusterCase{3, 44},
                              ClusterCase{2039, 40 + 2037 * 4}, ClusterCase{2040, 0}}) {
    EXPECT_EQ(cluster_to_sector(v, c.cluster), c.sector) << "cluster " << c.cluster;
  }
}

// --- load_window ------------------------------------------------------------------------------

TEST(LoadWindow, ReadsTheSectorAndRemembersIt) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  image.write_sector(500, filled(0x42));
  ASSERT_EQ(load_window(v, 500), Ok);
  EXPECT_EQ(v.window_sector, 500u);
  EXPECT_EQ(window_bytes(v), filled(0x42));
  EXPECT_EQ(v.window_dirty, 0);
}

TEST(LoadWindow, HeldSectorCostsNoDeviceAccess) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  ASSERT_EQ(load_window(v, 500), Ok);
  // Changed behind the window's back: a read would bring this in.
  image.write_sector(500, filled(0x42));
  ASSERT_EQ(load_window(v, 500), Ok);
  EXPECT_EQ(window_bytes(v), filled(0));

  // Also when the window is dirty: nothing is read and nothing is written.
  change_window(v, 0x17);
  // The sector number is compared before the dirty mark is looked at, so asking for the held
  // sector does not trigger a flush.
  ASSERT_EQ(load_window(v, 500), Ok);
  EXPECT_EQ(window_bytes(v), filled(0x17));
  EXPECT_EQ(v.window_dirty, 1);
  EXPECT_EQ(image.read_sector(500), filled(0x42));
}

TEST(LoadWindow, WritesADirtyWindowBackBeforeLoadingAnother) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  image.write_sector(501, filled(0x21));
  ASSERT_EQ(load_window(v, 500), Ok);
  change_window(v, 0x17);
  // The flush has to come before the read, which fills the same buffer and would overwrite the
  // changed bytes.
  ASSERT_EQ(load_window(v, 501), Ok);
  EXPECT_EQ(image.read_sector(500), filled(0x17));
  EXPECT_EQ(window_bytes(v), filled(0x21));
  EXPECT_EQ(v.window_sector, 501u);
  EXPECT_EQ(v.window_dirty, 0);
}

TEST(LoadWindow, FailedWriteBackKeepsTheWindowForALaterTry) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  const std::uint32_t past_end = image.device().sectors + 10;
  v.window_sector = past_end;
  change_window(v, 0x17);

  EXPECT_EQ(load_window(v, 3), DiskError);
  EXPECT_EQ(v.window_sector, past_end);
  EXPECT_EQ(v.window_dirty, 1);
  EXPECT_EQ(window_bytes(v), filled(0x17));

  // Once the device reaches that far, the same window goes out.
  const std::vector<std::uint8_t> zeros(10 * 512, 0);
  // With N sectors at first, the window waits for sector N + 10. Ten sectors written at N move the
  // end to exactly there, and the retried write then succeeds.
  ASSERT_EQ(image.device().write_sector_run(zeros.data(), image.device().sectors, 10), DeviceOk);
  EXPECT_EQ(load_window(v, 3), Ok);
  EXPECT_EQ(image.read_sector(past_end), filled(0x17));
}

// --- flush_window and the FAT copies ----------------------------------------------------------

struct FlushCase {
  const char* name;
  std::uint8_t fat_copies;
  std::uint32_t sector;
  std::vector<std::uint32_t> written;
  // Sectors where a wrong mirror write would land, mostly 33 (one FAT length) before or after a
  // written one: root sector 67 is paired with 34 and 100.
  std::vector<std::uint32_t> untouched;
};
void PrintTo(const FlushCase& c, std::ostream* out) { *out << c.name; }

class FlushWindow : public ::testing::TestWithParam<FlushCase> {};

// A 4 MiB FAT16 volume with FATs of 33 sectors from sector 1: with two copies the second one
// is sectors 34 to 66 and the root directory starts at 67; with one copy it starts at 34.
TEST_P(FlushWindow, WritesTheSectorAndMirrorsFatSectorsOnly) {
  const FlushCase& c = GetParam();
  TempImage image(4);
  testing::write_volume(image, 0, testing::fat16_boot(8192, 1, c.fat_copies, 33), Fat16);
  ASSERT_EQ(testing::mount_test_volume(image), Ok);
  FatVolume& v = image.volume();
  // Seeding waits until the volume is mounted, because the cases overwrite FAT sectors and even
  // boot sector 0. The flush needs only the layout already held in the volume.
  for (std::uint32_t s : c.written) image.write_sector(s, filled(0x11));
  for (std::uint32_t s : c.untouched) image.write_sector(s, filled(0x11));

  v.window_sector = c.sector;
  change_window(v, 0x77);
  ASSERT_EQ(flush_window(v), Ok);
  EXPECT_EQ(v.window_dirty, 0);
  for (std::uint32_t s : c.written) EXPECT_EQ(image.read_sector(s), filled(0x77)) << s;
  for (std::uint32_t s : c.untouched) EXPECT_EQ(image.read_sector(s), filled(0x11)) << s;
}

// Mirroring hangs on window_sector - fat_start < fat_sectors in unsigned arithmetic. With
// fat_start 1, sector 33 gives 32 and is mirrored, sector 34 gives 33 and is not, and boot sector
// 0 wraps around to a huge value and is not either.
INSTANTIATE_TEST_SUITE_P(
    Sectors, FlushWindow,
    ::testing::Values(
        FlushCase{"FirstFatSectorTwoCopies", 2, 1, {1, 34}, {67}},
        FlushCase{"LastFatSectorTwoCopies", 2, 33, {33, 66}, {99}},
        FlushCase{"SecondCopyItself", 2, 34, {34}, {1, 67}},
        FlushCase{"RootSectorTwoCopies", 2, 67, {67}, {34, 100}},
        FlushCase{"BootSectorTwoCopies", 2, 0, {0}, {33}},
        FlushCase{"LastFatSectorOneCopy", 1, 33, {33}, {66}},
        FlushCase{"DataSectorOneCopy", 1, 200, {200}, {233}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlushWindow, CleanWindowWritesNothing) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  ASSERT_EQ(load_window(v, 500), Ok);
  image.write_sector(500, filled(0x42));
  v.window.fill(0x17);  // changed but not marked dirty
  ASSERT_EQ(flush_window(v), Ok);
  EXPECT_EQ(image.read_sector(500), filled(0x42));
}

TEST(FlushWindow, FailedWriteIsDiskErrorAndStaysDirty) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  // The mark is cleared only after the main write has succeeded, so a refused write leaves the
  // change pending.
  v.window_sector = image.device().sectors + 1;
  change_window(v, 0x17);
  EXPECT_EQ(flush_window(v), DiskError);
  EXPECT_EQ(v.window_dirty, 1);
}

TEST(FlushWindow, FailedMirrorWriteIsNotReported) {
  // Two FATs of 2000 sectors on a 1 MiB device: the second copy lies past the device's end.
  TempImage image(1);
  testing::write_volume(image, 0, testing::fat16_boot(8192, 1, 2, 2000), Fat16);
  ASSERT_EQ(testing::mount_test_volume(image), Ok);
  FatVolume& v = image.volume();
  // Sector 1500 lies inside the first FAT, but its mirror would be 1500 + 2000 = 3500, past the
  // 2048 sectors of the device. Only the first write decides the result.
  v.window_sector = 1500;
  change_window(v, 0x77);
  EXPECT_EQ(flush_window(v), Ok);
  EXPECT_EQ(v.window_dirty, 0);
  EXPECT_EQ(image.read_sector(1500), filled(0x77));
}

// A volume with two FATs that the engine changed is still consistent: fsck.fat compares the
// copies.
TEST(FlushWindow, TwoFatCopiesStayEqualThroughChainWork) {
  TempImage image(4);
  testing::write_volume(image, 0, testing::fat16_boot(8192, 1, 2, 33), Fat16);
  ASSERT_EQ(testing::mount_test_volume(image), Ok);
  FatVolume& v = image.volume();
  // A file of three clusters, 2 -> 3 -> 4, registered in the root directory (sector 67).
  ASSERT_EQ(extend_chain(v, 0), 2u);
  // Each call passes the current last cluster and gets back the one linked after it.
  ASSERT_EQ(extend_chain(v, 2), 3u);
  ASSERT_EQ(extend_chain(v, 3), 4u);
  ASSERT_EQ(load_window(v, 67), Ok);
  // The size matches the chain, three clusters of 512 bytes, so that fsck.fat finds no mismatch
  // between entry and FAT.
  const auto entry = testing::short_entry("THREE   BIN", 0x20, 2, 1536);
  std::copy(entry.begin(), entry.end(), v.window.begin());
  v.window_dirty = 1;
  ASSERT_EQ(sync_volume(v), Ok);

  EXPECT_EQ(image.read_sector(1), image.read_sector(34));
  // FAT16 entries take two bytes, so byte 6 is the entry of cluster 3, which links to 4. Reading
  // it from the second copy shows that the copies are equal because the chain reached both, not
  // because neither changed.
  EXPECT_EQ(load_le16(&image.read_sector(34)[6]), 4);
  EXPECT_EQ(testing::fsck_failure(image), "");
}

// --- sync_volume and the FAT32 information sector ---------------------------------------------

struct SyncCase {
  const char* name;
  bool fat32;
  std::uint8_t info_state;
  // Whether sector 1 is expected to be rewritten from the volume's counters.
  bool writes_info;
};
void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

class SyncVolume : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncVolume, WritesTheInformationSectorOnlyWhenStateIsOne) {
  const SyncCase& c = GetParam();
  TempImage image(c.fat32 ? 60 : 4);
  FatVolume& v = testing::mount_formatted(image, 512);
  ASSERT_EQ(v.fat_kind, c.fat32 ? Fat32 : Fat16);
  // The marker's counts differ from the 1234 and 56 set below, so a rewrite of sector 1 can be
  // told from none.
  const std::vector<std::uint8_t> marker = testing::info_sector_bytes(1, 1);
  image.write_sector(1, marker);
  // A dirty directory sector goes out first in every case.
  ASSERT_EQ(load_window(v, 2000), Ok);
  change_window(v, 0x33);
  v.free_clusters = 1234;
  v.alloc_hint = 56;
  v.info_state = c.info_state;

  ASSERT_EQ(sync_volume(v), Ok);
  EXPECT_EQ(image.read_sector(2000), filled(0x33));
  EXPECT_EQ(v.window_dirty, 0);
  if (c.writes_info) {
    EXPECT_EQ(image.read_sector(1), testing::info_sector_bytes(1234, 56));
    EXPECT_EQ(v.info_state, InfoInStep);
    // The window now holds the information sector, clean.
    EXPECT_EQ(v.window_sector, 1u);
    // The sector is built in the window buffer itself, which is why the flush must come first and
    // why sector 2000 is no longer held afterwards.
    EXPECT_EQ(window_bytes(v), testing::info_sector_bytes(1234, 56));
  } else {
    EXPECT_EQ(image.read_sector(1), marker);
    EXPECT_EQ(v.info_state, c.info_state);
    EXPECT_EQ(v.window_sector, 2000u);
  }
}

// The combined state is 0x80 | 0x01 = 0x81. It has the changed bit set but is not equal to 1, so a
// test of that bit alone would wrongly write the sector.
INSTANTIATE_TEST_SUITE_P(
    States, SyncVolume,
    ::testing::Values(SyncCase{"Fat32Changed", true, InfoChanged, true},
                      SyncCase{"Fat32InStep", true, InfoInStep, false},
                      SyncCase{"Fat32NotInUse", true, InfoNotInUse, false},
                      SyncCase{"Fat32NotInUseChanged", true, InfoNotInUse | InfoChanged, false},
                      // On FAT16 sector 1 is the FAT: no information sector is written there.
                      SyncCase{"Fat16Changed", false, InfoChanged, false},
                      SyncCase{"Fat16NotInUseChanged", false, InfoNotInUse | InfoChanged, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SyncVolume, FailedFlushIsDiskErrorAndWritesNoInformationSector) {
  TempImage image(60);
  FatVolume& v = testing::mount_formatted(image, 512);
  const std::vector<std::uint8_t> info = image.read_sector(1);
  v.window_sector = image.device().sectors + 1;
  change_window(v, 0x17);
  v.free_clusters = 1234;
  v.info_state = InfoChanged;
  // sync_volume returns as soon as the flush fails. Going on would build the information sector
  // over the unsaved window bytes. The state stays InfoChanged, so a later sync can still write
  // the counters.
  EXPECT_EQ(sync_volume(v), DiskError);
  EXPECT_EQ(image.read_sector(1), info);
  EXPECT_EQ(v.info_state, InfoChanged);
  EXPECT_EQ(v.window_dirty, 1);
}

}  // namespace
}  // namespace dovrel
