/*
 * Exercises reading and writing FAT entries, growing and releasing cluster chains, and counting
 * free clusters, on temporary disk images of FAT12, FAT16 and FAT32 size. A typical test formats
 * and mounts an image, sets up entries, the allocation hint, the free count or the information
 * state by hand, makes the call, then checks the result together with those fields. Changed
 * sectors sit in the volume's single window until it moves or sync_volume runs, so a test that
 * looks for its changes in the raw image does one of these first. Two tests also let fsck.fat
 * judge the finished image.
 */
#include "fat/fat_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "fat/volume_mount.h"
#include "platform/little_endian.h"
#include "tests/support/engine_images.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using testing::link;
using testing::TempImage;

// Writes a short entry into slot `index` of a directory sector through the window.
void put_sector_entry(FatVolume& v, std::uint32_t sector, std::uint32_t index,
               const std::array<std::uint8_t, 32>& entry) {
  ASSERT_EQ(load_window(v, sector), Ok);
  // An entry is 32 bytes, so a 512-byte sector has slots 0 to 15 and index must stay below 16.
  std::copy(entry.begin(), entry.end(), v.window.begin() + index * 32);
  // Without the dirty mark the entry would be lost when the window moves to another sector. The
  // mark leaves the write to the next move or to sync_volume, which callers run before they
  // inspect the image.
  v.window_dirty = 1;
}

// --- Entries of each kind ---------------------------------------------------------------------

struct Fat12Case {
  // Also becomes the suffix of the generated test name, so it may hold only letters, digits and
  // underscores and must be unique within the suite.
  const char* name;
  std::uint32_t cluster;    // written with 0xABC
  std::uint32_t neighbour;  // shares a byte with it; written with 0x123 first
  std::uint32_t first_sector;  // FAT sector (from fat_start) of the cluster's first byte, at 511
  std::uint8_t first_byte;
  std::uint8_t second_byte;    // byte 0 of the next FAT sector
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case by name in
// failure messages. Without it the parameter would be shown as raw bytes.
void PrintTo(const Fat12Case& c, std::ostream* out) { *out << c.name; }

class Fat12Straddle : public ::testing::TestWithParam<Fat12Case> {};

// The neighbour is written first, so the second write has a foreign half byte to preserve. For
// cluster 341 the entry starts at byte 341 + 170 = 511, and its neighbour 340 starts at 510 and
// ends in the low half of 511. Writing 0x123 leaves 1 there, and writing 0xABC puts C above it,
// giving 0xC1.
TEST_P(Fat12Straddle, EntryOverTwoSectorsKeepsTheNeighboursHalfByte) {
  const Fat12Case& c = GetParam();
  TempImage image(1);
  FatVolume& v = testing::mount_formatted(image, 512);
  ASSERT_EQ(v.fat_kind, Fat12);
  const std::uint32_t first = v.fat_start + c.first_sector;

  ASSERT_EQ(write_fat_entry(v, c.neighbour, 0x123), Ok);
  ASSERT_EQ(write_fat_entry(v, c.cluster, 0xABC), Ok);
  // The window moved on to the second sector and wrote the first one back.
  EXPECT_EQ(v.window_sector, first + 1);
  // Read before any sync: the byte can be on the image only because loading the second sector
  // flushed the first. This fails if write_fat_entry forgets to mark the window dirty between its
  // two halves.
  EXPECT_EQ(image.read_sector(first)[511], c.first_byte);

  EXPECT_EQ(read_fat_entry(v, c.cluster), 0xABCu);
  EXPECT_EQ(read_fat_entry(v, c.neighbour), 0x123u);
  ASSERT_EQ(sync_volume(v), Ok);
  EXPECT_EQ(image.read_sector(first)[511], c.first_byte);
  // The second half was still only in the window until the sync. For cluster 682 this byte holds
  // the low digit 3 of neighbour 683 in its high half and the top digit A of 0xABC in its low
  // half, hence 0x3A.
  EXPECT_EQ(image.read_sector(first + 1)[0], c.second_byte);

  // Clearing the entry clears only its own half.
  ASSERT_EQ(write_fat_entry(v, c.cluster, 0), Ok);
  EXPECT_EQ(read_fat_entry(v, c.cluster), 0u);
  EXPECT_EQ(read_fat_entry(v, c.neighbour), 0x123u);
}

// Both parities are needed because they split the shared byte differently. Cluster 341 starts at
// byte 511 and cluster 682 at 682 + 341 = 1023, each the last byte of a FAT sector.
INSTANTIATE_TEST_SUITE_P(
    Clusters, Fat12Straddle,
    ::testing::Values(
        // o = 511: the high half of byte 511 and all of the next sector's byte 0.
        Fat12Case{"Odd341", 341, 340, 0, 0xC1, 0xAB},
        // o = 1023: all of byte 1023 and the low half of the next sector's byte 0.
        Fat12Case{"Even682", 682, 683, 1, 0xBC, 0x3A}),
    [](const auto& info) { return std::string(info.param.name); });

// fsck.fat reads chains that cross FAT sectors the way the engine wrote them.
TEST(Fat12, ChainsAcrossFatSectorsPassFsck) {
  TempImage image(1);
  FatVolume& v = testing::mount_formatted(image, 512);
  // The search begins one past the hint, so 338 makes the chain start at 339. Its five clusters,
  // 339 to 343, include 341, whose entry crosses a sector border. The second chain, 680 to 684,
  // does the same around 682.
  v.alloc_hint = 338;
  ASSERT_EQ(extend_chain(v, 0), 339u);
  for (std::uint32_t c = 339; c < 343; ++c) ASSERT_EQ(extend_chain(v, c), c + 1);
  v.alloc_hint = 679;
  ASSERT_EQ(extend_chain(v, 0), 680u);
  for (std::uint32_t c = 680; c < 684; ++c) ASSERT_EQ(extend_chain(v, c), c + 1);
  put_sector_entry(v, v.root_start, 0, testing::short_entry("LOW     BIN", 0x20, 339, 5 * 512));
  // 2460 bytes still need five clusters of 512, so the size agrees with the chain length. A size
  // that needed fewer or more clusters would make fsck.fat complain about the file rather than the
  // FAT.
  put_sector_entry(v, v.root_start, 1, testing::short_entry("HIGH    BIN", 0x20, 680, 5 * 512 - 100));
  ASSERT_EQ(sync_volume(v), Ok);
  EXPECT_EQ(testing::fsck_failure(image), "");
}

// An odd and an even cluster are filled so that both ways of cutting the value to 12 bits are
// checked. Entry 5 shares byte 7 with entry 4, and entry 6 shares byte 10 with entry 7, so those
// two must still read as free.
TEST(Fat12, EndMarkerIsTwelveBits) {
  TempImage image(1);
  FatVolume& v = testing::mount_formatted(image, 512);
  ASSERT_EQ(write_fat_entry(v, 5, 0xFFFFFFFF), Ok);
  ASSERT_EQ(write_fat_entry(v, 6, 0xFFFFFFFF), Ok);
  EXPECT_EQ(read_fat_entry(v, 5), 0xFFFu);
  EXPECT_EQ(read_fat_entry(v, 6), 0xFFFu);
  // The chain code has no separate end test: a value at or above fat_entry_count ends the chain.
  // The shortened marker must therefore still be above the count.
  EXPECT_GE(read_fat_entry(v, 5), v.fat_entry_count);
  EXPECT_EQ(read_fat_entry(v, 4), 0u);
  EXPECT_EQ(read_fat_entry(v, 7), 0u);
}

TEST(Fat16, EntryIsSixteenBitsAtTwiceTheCluster) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  ASSERT_EQ(write_fat_entry(v, 300, 0x1234), Ok);
  ASSERT_EQ(write_fat_entry(v, 301, 0xFFFFFFFF), Ok);
  EXPECT_EQ(read_fat_entry(v, 300), 0x1234u);
  EXPECT_EQ(read_fat_entry(v, 301), 0xFFFFu);
  ASSERT_EQ(sync_volume(v), Ok);
  // Cluster 300 lies at byte 600 of the FAT, which is byte 88 of its second sector, and cluster
  // 301 follows at byte 90.
  const std::vector<std::uint8_t> fat = image.read_sector(v.fat_start + 1);
  EXPECT_EQ(load_le16(&fat[88]), 0x1234);
  EXPECT_EQ(load_le16(&fat[90]), 0xFFFF);
}

TEST(Fat32, EntryKeepsItsHighFourBits) {
  TempImage image(60);
  FatVolume& v = testing::mount_formatted(image, 512);
  std::vector<std::uint8_t> fat = image.read_sector(v.fat_start);
  // Entry 5 starts at byte 5 * 4 = 20. The bits are planted in the image directly, since
  // write_fat_entry would mask them off.
  store_le32(&fat[20], 0xA0000000);  // cluster 5: free, with high bits set
  image.write_sector(v.fat_start, fat);

  EXPECT_EQ(read_fat_entry(v, 5), 0u);
  ASSERT_EQ(write_fat_entry(v, 5, 0x12345678), Ok);
  EXPECT_EQ(read_fat_entry(v, 5), 0x02345678u);
  // The stored word joins the kept 0xA0000000 with 0x12345678 cut to 28 bits, 0x02345678. Reading
  // through read_fat_entry hides the top digit, so the raw window is checked as well.
  EXPECT_EQ(load_le32(&v.window[20]), 0xA2345678u);
  ASSERT_EQ(write_fat_entry(v, 5, 0xFFFFFFFF), Ok);
  EXPECT_EQ(read_fat_entry(v, 5), 0x0FFFFFFFu);
  ASSERT_EQ(sync_volume(v), Ok);
  EXPECT_EQ(load_le32(&image.read_sector(v.fat_start)[20]), 0xAFFFFFFFu);
}

// The limit is exclusive: end - 1 is the last cluster and works for both calls, while end is
// refused. Writing also refuses 0 and 1, whose entries exist in the FAT but belong to no cluster.
TEST(FatEntry, OutOfRangeRequestsAreRefused) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  const std::uint32_t end = v.fat_entry_count;
  EXPECT_EQ(read_fat_entry(v, end), ClusterInvalid);
  EXPECT_EQ(read_fat_entry(v, 0xFFFFFFFF), ClusterInvalid);
  EXPECT_EQ(read_fat_entry(v, end - 1), 0u);
  for (std::uint32_t c : {0u, 1u, end, 0xFFFFFFFFu}) {
    EXPECT_EQ(write_fat_entry(v, c, 5), InternalError) << c;
  }
  EXPECT_EQ(write_fat_entry(v, end - 1, 5), Ok);

  // A volume of unknown kind has no entries.
  v.fat_kind = NotMounted;
  EXPECT_EQ(read_fat_entry(v, 5), ClusterInvalid);
  EXPECT_EQ(write_fat_entry(v, 5, 5), InternalError);
}

TEST(FatEntry, FailedWindowLoadIsTheDiskMarker) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  // The window claims to hold unsaved data for a sector past the end of the device. Loading
  // another sector must first write that data back, which fails, so the error arises without a
  // faulty device.
  v.window_sector = image.device().sectors + 1;
  v.window_dirty = 1;
  EXPECT_EQ(read_fat_entry(v, 5), ClusterDiskError);
  EXPECT_EQ(write_fat_entry(v, 5, 7), DiskError);
  // The failure marker must come through unchanged, because extend_chain would otherwise take
  // 0xFFFFFFFF for a used entry and keep searching.
  EXPECT_EQ(extend_chain(v, 0), ClusterDiskError);
  EXPECT_EQ(free_chain(v, 5), DiskError);
}

// --- extend_chain -----------------------------------------------------------------------------

TEST(ExtendChain, StartsAndLengthensChainsOnAFreshVolume) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  // On this fresh volume neither the hint nor the free count is known. An unknown hint makes the
  // search start at 1, so cluster 2 is the first one tested.
  ASSERT_EQ(v.fat_kind, Fat16);
  EXPECT_EQ(extend_chain(v, 0), 2u);
  EXPECT_EQ(v.alloc_hint, 2u);
  EXPECT_EQ(extend_chain(v, 2), 3u);
  EXPECT_EQ(read_fat_entry(v, 2), 3u);
  // The new cluster gets its end mark before the old end is linked to it, so a failure between the
  // two writes leaves the old chain properly ended.
  EXPECT_EQ(read_fat_entry(v, 3), 0xFFFFu);
  EXPECT_EQ(v.alloc_hint, 3u);
  // The count was never known: it stays unknown, but the change is marked.
  EXPECT_EQ(v.free_clusters, 0xFFFFFFFFu);
  EXPECT_EQ(v.info_state, InfoNotInUse | InfoChanged);

  EXPECT_EQ(extend_chain(v, 0), 4u);
  // A cluster that already has a successor gives it and allocates nothing.
  EXPECT_EQ(extend_chain(v, 2), 3u);
  // The hint still names the cluster taken by the call before, and entry 5, the next candidate, is
  // still free.
  EXPECT_EQ(v.alloc_hint, 4u);
  EXPECT_EQ(read_fat_entry(v, 5), 0u);
}

TEST(ExtendChain, KeepsAKnownCountInStep) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  std::uint32_t free = 0;
  ASSERT_EQ(count_free_clusters(v, free), Ok);
  // This equals fat_entry_count - 2, the highest value that still passes as a known count. The
  // first allocation therefore tests that upper edge.
  ASSERT_EQ(free, 8126u);
  // Counting has just set InfoChanged. The state is reset so that the final check can only be met
  // by extend_chain.
  v.info_state = InfoInStep;
  ASSERT_EQ(extend_chain(v, 0), 2u);
  ASSERT_EQ(extend_chain(v, 2), 3u);
  EXPECT_EQ(v.free_clusters, 8124u);
  EXPECT_EQ(v.info_state, InfoChanged);
}

TEST(ExtendChain, RefusesWhatIsNotTheEndOfAChain) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  EXPECT_EQ(extend_chain(v, 1), ClusterInvalid);
  EXPECT_EQ(extend_chain(v, 100), ClusterInvalid);  // a free cluster ends no chain
  // Here the refusal comes from read_fat_entry: its ClusterInvalid is 1, and extend_chain rejects
  // an entry below 2.
  EXPECT_EQ(extend_chain(v, v.fat_entry_count), ClusterInvalid);
  // Refusals happen before the search begins, so neither the hint nor the information state may
  // move.
  EXPECT_EQ(v.alloc_hint, 0xFFFFFFFFu);
  EXPECT_EQ(v.info_state, InfoNotInUse);
}

struct SearchCase {
  const char* name;
  std::uint32_t alloc_hint;
  std::vector<std::uint32_t> free;
  // Zero is also the value of ClusterNoneFree, so the field can be compared directly with the
  // result of extend_chain.
  std::uint32_t found;  // 0: none
};
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class ExtendChainSearch : public ::testing::TestWithParam<SearchCase> {};

// The smallest FAT12 volume: 128 sectors, clusters 2 to 95, all in use but the listed ones.
TEST_P(ExtendChainSearch, StartsAfterTheHintAndWraps) {
  const SearchCase& c = GetParam();
  TempImage image(TempImage::Sectors{128});
  FatVolume& v = testing::mount_formatted(image, 512);
  // 94 clusters plus the two reserved entries. The loop below and the hints in the cases depend on
  // this number.
  ASSERT_EQ(v.fat_entry_count, 96u);
  for (std::uint32_t n = 2; n < 96; ++n) {
    const bool is_free = std::find(c.free.begin(), c.free.end(), n) != c.free.end();
    ASSERT_EQ(write_fat_entry(v, n, is_free ? 0 : 0xFFFFFFFF), Ok);
  }
  v.alloc_hint = c.alloc_hint;
  // A count no larger than 94 is taken as known, so a successful search must lower it by one. For
  // an empty list it is 0, which is known too and must not wrap below zero.
  v.free_clusters = static_cast<std::uint32_t>(c.free.size());
  v.info_state = InfoNotInUse;

  EXPECT_EQ(extend_chain(v, 0), c.found);
  if (c.found != 0) {
    EXPECT_EQ(read_fat_entry(v, c.found), 0xFFFu);
    EXPECT_EQ(v.alloc_hint, c.found);
    EXPECT_EQ(v.free_clusters, c.free.size() - 1);
    EXPECT_EQ(v.info_state, InfoNotInUse | InfoChanged);
  } else {
    // A full volume: nothing changes.
    EXPECT_EQ(v.alloc_hint, c.alloc_hint);
    EXPECT_EQ(v.free_clusters, 0u);
    EXPECT_EQ(v.info_state, InfoNotInUse);
  }
}

// With hint 5 and only 5 free, the search reads 6 to 95, wraps to 2 and reaches 5 last, which
// works because an entry is tested for free before the search is ended at its start. With hint 2
// and nothing free it stops on coming back to 2. Without a usable hint the start is 1, which the
// wrap never reaches, so that search has to stop when it passes 95.
INSTANTIATE_TEST_SUITE_P(
    Hints, ExtendChainSearch,
    ::testing::Values(SearchCase{"AfterTheHint", 10, {3, 11}, 11},
                      SearchCase{"HintItselfIsTestedLast", 5, {5}, 5},
                      SearchCase{"WrapsToTheStart", 90, {3}, 3},
                      SearchCase{"HintAtTheLastCluster", 95, {95}, 95},
                      SearchCase{"UnknownHintStartsAtTwo", 0xFFFFFFFF, {2, 95}, 2},
                      SearchCase{"ZeroHintStartsAtTwo", 0, {40}, 40},
                      SearchCase{"HintOutOfRange", 96, {95}, 95},
                      SearchCase{"FullWithAHint", 2, {}, 0},
                      SearchCase{"FullWithoutAHint", 0xFFFFFFFF, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtendChain, FullVolumeLeavesTheChainEnded) {
  TempImage image(TempImage::Sectors{128});
  FatVolume& v = testing::mount_formatted(image, 512);
  for (std::uint32_t n = 2; n < 96; ++n) ASSERT_EQ(write_fat_entry(v, n, 0xFFFFFFFF), Ok);
  // The search runs from 8 to 95 and from 2 to 7 without finding a free entry. Nothing is written
  // until one is found, so cluster 7 keeps its end mark.
  EXPECT_EQ(extend_chain(v, 7), ClusterNoneFree);
  EXPECT_EQ(read_fat_entry(v, 7), 0xFFFu);
}

// --- free_chain -------------------------------------------------------------------------------

TEST(FreeChain, KnownCountGrowsByTheClustersFreed) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  std::uint32_t free = 0;
  ASSERT_EQ(count_free_clusters(v, free), Ok);
  link(v, {2, 3, 4});
  // The count is set by hand to 8126 less the three linked clusters, so freeing them must bring it
  // back to exactly 8126.
  v.free_clusters = 8123;
  v.info_state = InfoInStep;

  EXPECT_EQ(free_chain(v, 2), Ok);
  EXPECT_EQ(v.free_clusters, 8126u);
  EXPECT_EQ(v.info_state, InfoChanged);
  for (std::uint32_t c : {2u, 3u, 4u}) EXPECT_EQ(read_fat_entry(v, c), 0u) << c;
}

TEST(FreeChain, UnknownCountStaysUnknownAndUnmarked) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  link(v, {2, 3, 4});
  v.info_state = InfoNotInUse;
  EXPECT_EQ(free_chain(v, 2), Ok);
  // Adding one to the unknown value 0xFFFFFFFF would wrap to 0 and turn it into a known but false
  // count.
  EXPECT_EQ(v.free_clusters, 0xFFFFFFFFu);
  EXPECT_EQ(v.info_state, InfoNotInUse);
  for (std::uint32_t c : {2u, 3u, 4u}) EXPECT_EQ(read_fat_entry(v, c), 0u) << c;
}

TEST(FreeChain, FullCountIsNotExceeded) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  link(v, {7});
  // One more would make fat_entry_count - 1, which no longer passes as a known count. The entry is
  // freed all the same, but the count and the information state stay as they are.
  v.free_clusters = v.fat_entry_count - 2;  // already says every cluster is free
  v.info_state = InfoInStep;
  EXPECT_EQ(free_chain(v, 7), Ok);
  EXPECT_EQ(v.free_clusters, v.fat_entry_count - 2);
  EXPECT_EQ(v.info_state, InfoInStep);
}

struct DamagedChainCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // cluster, value
  FsResult result;
  // Clusters that must read as free afterwards. This can differ from freed_count: in AlreadyFree
  // cluster 2 is listed, yet nothing is added to the count.
  std::vector<std::uint32_t> freed;
  std::uint32_t freed_count;  // added to a known count of 100
};
void PrintTo(const DamagedChainCase& c, std::ostream* out) { *out << c.name; }

class FreeDamagedChain : public ::testing::TestWithParam<DamagedChainCase> {};

TEST_P(FreeDamagedChain, EndsWithoutAnEndlessWalk) {
  const DamagedChainCase& c = GetParam();
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  for (const auto& [cluster, value] : c.entries) ASSERT_EQ(write_fat_entry(v, cluster, value), Ok);
  // Any known value well below the limit would do. It lets each freed cluster show up as one step,
  // so a cluster counted twice in a loop would be noticed.
  v.free_clusters = 100;
  EXPECT_EQ(free_chain(v, 2), c.result);
  for (std::uint32_t f : c.freed) EXPECT_EQ(read_fat_entry(v, f), 0u) << f;
  EXPECT_EQ(v.free_clusters, 100 + c.freed_count);
}

// In Loop the walk frees 2, 3 and 4, comes back to 2, reads 0 there and ends with Ok and three
// clusters counted. In RunsIntoReservedValue it frees 2, then reads 1 from entry 3, which is
// ClusterInvalid, so it stops with an error and leaves entry 3 alone.
INSTANTIATE_TEST_SUITE_P(
    Chains, FreeDamagedChain,
    ::testing::Values(
        // The loop is freed once round; meeting a freed cluster ends the walk.
        DamagedChainCase{"Loop", {{2, 3}, {3, 4}, {4, 2}}, Ok, {2, 3, 4}, 3},
        DamagedChainCase{"PointsToItself", {{2, 2}}, Ok, {2}, 1},
        DamagedChainCase{"AlreadyFree", {}, Ok, {2}, 0},
        // Values past the last cluster end a chain, whatever they are.
        DamagedChainCase{"EndsInBadClusterMark", {{2, 3}, {3, 0xFFF7}}, Ok, {2, 3}, 2},
        DamagedChainCase{"PointsPastTheLastCluster", {{2, 9000}}, Ok, {2}, 1},
        // Nothing is undone: the clusters before the damage stay free.
        DamagedChainCase{"RunsIntoReservedValue", {{2, 3}, {3, 1}}, InternalError, {2}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FreeChain, RefusesClustersThatDoNotExist) {
  TempImage image(4);
  FatVolume& v = testing::mount_formatted(image, 512);
  for (std::uint32_t c : {0u, 1u, v.fat_entry_count, 0xFFFFFFFFu}) {
    EXPECT_EQ(free_chain(v, c), InternalError) << c;
  }
}

// --- count_free_clusters ----------------------------------------------------------------------

struct CountCase {
  const char* name;
  std::uint32_t sectors;
  std::uint32_t cluster_bytes;
  // The test takes three clusters before it counts, so the expected result is this number less 3.
  std::uint32_t fresh;  // free clusters of the fresh volume
};
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class CountFreeClusters : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountFreeClusters, CountsOnceAndKeepsTheCount) {
  const CountCase& c = GetParam();
  TempImage image(TempImage::Sectors{c.sectors});
  FatVolume& v = testing::mount_formatted(image, c.cluster_bytes);
  // Some clusters in use, written through the window, before the count is known.
  link(v, {2, 3});
  // The very last cluster is put in use so that a walk that stops one entry early gives a wrong
  // count.
  link(v, {v.fat_entry_count - 1});

  std::uint32_t free = 0;
  ASSERT_EQ(count_free_clusters(v, free), Ok);
  EXPECT_EQ(free, c.fresh - 3);
  EXPECT_EQ(v.free_clusters, c.fresh - 3);
  // Only this bit is tested, because the state may also carry InfoNotInUse on these volumes.
  EXPECT_EQ(v.info_state & InfoChanged, InfoChanged);

  // Known now: the FAT is not read again.
  ASSERT_EQ(sync_volume(v), Ok);
  // A second walk would now find the first FAT sector full and return a smaller number. Moving the
  // window to sector 0 afterwards drops any cached FAT sector that could hide such a walk.
  image.write_sector(v.fat_start, std::vector<std::uint8_t>(512, 0xFF));
  ASSERT_EQ(load_window(v, 0), Ok);
  free = 0;
  ASSERT_EQ(count_free_clusters(v, free), Ok);
  EXPECT_EQ(free, c.fresh - 3);
}

// FAT12 is counted entry by entry through read_fat_entry, FAT16 by a sweep over whole sectors, so
// both paths are covered. The 4 MiB volume has 8128 entries, or 31.75 sectors, and the 64 unused
// places after them must not add to the count.
INSTANTIATE_TEST_SUITE_P(
    Volumes, CountFreeClusters,
    ::testing::Values(CountCase{"Fat12Smallest", 128, 512, 94},
                      CountCase{"Fat12_1MiB", 2048, 512, 2008},
                      // Its last FAT sector holds entries past the last cluster: not counted.
                      CountCase{"Fat16_4MiB", 8192, 512, 8126},
                      CountCase{"Fat16_32MiB", 65536, 512, 65246}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CountFreeClusters, Fat32TakesTheInformationSectorsCount) {
  TempImage image(60);
  FatVolume& v = testing::mount_formatted(image, 512);
  // A FAT that says otherwise is not read.
  image.write_sector(v.fat_start, std::vector<std::uint8_t>(512, 0xFF));
  std::uint32_t free = 0;
  ASSERT_EQ(count_free_clusters(v, free), Ok);
  // The count comes from the mount, so count_free_clusters returns early and the state stays
  // InfoInStep.
  EXPECT_EQ(free, 121886u);
  EXPECT_EQ(v.info_state, InfoInStep);
}

TEST(CountFreeClusters, Fat32WithoutACountReadsTwentyEightBitEntries) {
  TempImage image(60);
  ASSERT_EQ(image.format(512), Ok);
  // Formatting and mounting are separate here so that the information sector can be wiped in
  // between. The mount then finds no count, and the FAT has to be read.
  image.write_sector(1, std::vector<std::uint8_t>(512, 0));
  std::vector<std::uint8_t> fat = image.read_sector(32);
  store_le32(&fat[40], 0xF0000000);  // cluster 10: free, high bits set
  store_le32(&fat[44], 0x00000005);  // cluster 11: in use
  image.write_sector(32, fat);
  ASSERT_EQ(testing::mount_test_volume(image), Ok);
  FatVolume& v = image.volume();
  ASSERT_EQ(v.free_clusters, 0xFFFFFFFFu);
  ASSERT_EQ(v.info_state, InfoInStep);

  std::uint32_t free = 0;
  ASSERT_EQ(count_free_clusters(v, free), Ok);
  // One less than on a fresh volume: cluster 11 is in use, while cluster 10 counts as free because
  // its high four bits are masked off. Without the mask the result would be 121884.
  EXPECT_EQ(free, 121885u);
  EXPECT_EQ(v.free_clusters, 121885u);
  EXPECT_EQ(v.info_state, InfoChanged);
}

TEST(CountFreeClusters, FailedMountWritesNeitherOutput) {
  TempImage image(4);
  // An arbitrary value that shows whether a failed call touched the output.
  std::uint32_t free = 77;
  FatVolume& volume = image.volume();
  ASSERT_EQ(register_volume(volume, nullptr), Ok);
  EXPECT_EQ(count_free_clusters(volume, free), NotEnabled);
  EXPECT_EQ(free, 77u);

  // The device is now attached but was never formatted, so the mount gets further and fails for
  // another reason. The output must stay untouched here too.
  EXPECT_EQ(image.register_test_volume(), NoFilesystem);
  EXPECT_EQ(count_free_clusters(volume, free), NoFilesystem);
  EXPECT_EQ(free, 77u);
}

// A count that a device failure cuts short is reported with the clusters counted so far, but is
// not kept as the volume's count.
TEST(CountFreeClusters, CountCutShortIsNotKept) {
  // The two sizes take different paths: FAT12 fails inside read_fat_entry, FAT16 at the direct
  // window load.
  for (const std::uint32_t sectors : {2048u, 8192u}) {  // FAT12 and FAT16
    TempImage image(TempImage::Sectors{sectors});
    FatVolume& v = testing::mount_formatted(image, 512);
    v.window_sector = image.device().sectors + 1;
    v.window_dirty = 1;
    v.info_state = InfoNotInUse;
    std::uint32_t free = 77;
    EXPECT_EQ(count_free_clusters(v, free), DiskError) << sectors;
    // The first load already fails, so nothing was counted, but the output is still written: 77
    // becomes 0. This differs from a failed mount, which leaves it alone.
    EXPECT_EQ(free, 0u);
      EXPECT_EQ(v.free_clusters, 0xFFFFFFFFu);
    EXPECT_EQ(v.info_state, InfoNotInUse);
  }
}

// --- The bookkeeping as an independent reader sees it ------------------------------------------

TEST(Fat32Bookkeeping, InformationSectorMatchesTheFatAfterAllocatingAndFreeing) {
  TempImage image(60);
  FatVolume& v = testing::mount_formatted(image, 512);
  // A file of three clusters in the root directory (cluster 2, sector data_start).
  ASSERT_EQ(extend_chain(v, 0), 3u);
  // Allocation began at 3 because the root directory occupies cluster 2. Three clusters of 512
  // bytes hold 1536, enough for the 1500 bytes given in the directory entry below.
  ASSERT_EQ(extend_chain(v, 3), 4u);
  ASSERT_EQ(extend_chain(v, 4), 5u);
  put_sector_entry(v, v.data_start, 0, testing::short_entry("DATA    BIN", 0x20, 3, 1500));
  ASSERT_EQ(sync_volume(v), Ok);
  // Bytes 488 and 492 of the information sector hold the free count and the last allocated
  // cluster. Three clusters were taken from the fresh 121886.
  EXPECT_EQ(load_le32(&image.read_sector(1)[488]), 121883u);
  EXPECT_EQ(load_le32(&image.read_sector(1)[492]), 5u);
  EXPECT_EQ(testing::fsck_failure(image), "");

  ASSERT_EQ(free_chain(v, 3), Ok);
  // A first name byte of 0xE5 marks the entry as deleted; otherwise fsck.fat would see a file
  // whose clusters are free. The string is split because the following A would be read as another
  // digit of the hex escape.
  put_sector_entry(v, v.data_start, 0, testing::short_entry("\xE5" "ATA    BIN", 0x20, 3, 1500));
  ASSERT_EQ(sync_volume(v), Ok);
  EXPECT_EQ(load_le32(&image.read_sector(1)[488]), 121886u);
  EXPECT_EQ(testing::fsck_failure(image), "");
}

}  // namespace
}  // namespace dovrel
