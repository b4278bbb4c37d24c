/*
 * Runs read_file against freshly formatted FAT12, FAT16 and FAT32 images. Each test links a
 * cluster chain in the FAT, most then write a known pattern straight into those clusters' sectors,
 * and the bytes handed to the sink are compared with the pattern. The expected values count on
 * clusters of one 512-byte sector, for instance where a chain of two clusters must be too short
 * for 1,536 bytes.
 */
#include "fat/file_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fat/fat_chain.h"
#include "tests/support/engine_images.h"
#include "tests/support/formatted_volume.h"
#include "tests/support/pattern.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::pattern;
using testing::TempImage;
using testing::VolumeConfig;

class FileReadTest : public ::testing::TestWithParam<VolumeConfig> {
 protected:
  // A fatal failure here keeps gtest from running the test body, so the tests can dereference
  // `volume` without checking it.
  void SetUp() override {
    volume = testing::format_and_mount(image, GetParam());
    ASSERT_NE(volume, nullptr);
  }

  // Fills the clusters with consecutive pieces of `data`, one cluster each.
  void fill(const std::vector<std::uint32_t>& clusters, const Bytes& data) {
    // `at` runs on across clusters, so data follows the order of the list and not the cluster
    // numbers: in {20, 21, 22, 9} with one-sector clusters, bytes 1536-2047 land in cluster 9.
    std::size_t at = 0;
    for (const std::uint32_t cluster : clusters) {
      for (std::uint32_t s = 0; s < volume->cluster_sectors && at < data.size(); ++s, at += 512) {
        const auto end = data.begin() + static_cast<std::ptrdiff_t>(std::min(at + 512, data.size()));
        image->write_sector(cluster_to_sector(*volume, cluster) + s,
                            Bytes(data.begin() + static_cast<std::ptrdiff_t>(at), end));
      }
    }
  }

  // Appends to `out` without clearing it, so a caller that compares the result must pass it empty.
  // The size check is an EXPECT because a fatal ASSERT cannot be used in a lambda that returns
  // bool.
  FsResult read_all(std::uint32_t first, std::uint32_t size, Bytes& out, std::size_t* pieces = nullptr) {
    return read_file(*volume, first, size, [&](const std::uint8_t* bytes, std::size_t count) {
      EXPECT_LE(count, FileReadPiece);
      out.insert(out.end(), bytes, bytes + count);
      if (pieces) ++*pieces;
      return true;
    });
  }

  std::unique_ptr<TempImage> image;
  FatVolume* volume = nullptr;
};

// With one-sector clusters the sink receives 1536 bytes (20-22), 1024 (9-10), 512 (30) and the
// last 100 from cluster 5, together 3172.
TEST_P(FileReadTest, FollowsTheChainInItsOrderWhereverItsClustersLie) {
  // Runs of neighbours and jumps back and forth; the last cluster is only partly used.
  const std::vector<std::uint32_t> clusters = {20, 21, 22, 9, 10, 30, 5};
  const std::uint32_t size = 6 * 512 + 100;
  testing::link(*volume, {20, 21, 22, 9, 10, 30, 5});
  ASSERT_EQ(sync_volume(*volume), Ok);
  const Bytes data = pattern(clusters.size() * 512, 3);
  fill(clusters, data);
  Bytes read;
  ASSERT_EQ(read_all(20, size, read), Ok);
  EXPECT_EQ(read, Bytes(data.begin(), data.begin() + size));
}

// The buffer is cut to the file's whole sectors; a run of neighbouring clusters is read in one
// go up to the sector that holds the file's last byte (the sanitizer build sees an overrun).
TEST_P(FileReadTest, ReadsFilesThatEndInsideASectorOrACluster) {
  testing::link(*volume, {7, 8, 9});
  ASSERT_EQ(sync_volume(*volume), Ok);
  const std::uint32_t cluster_bytes = volume->cluster_sectors * 512u;
  const Bytes data = pattern(3 * cluster_bytes, 5);
  fill({7, 8, 9}, data);
  // A size of 513 needs two sectors from the device, yet the sink must get 513 bytes and not 1024.
  for (const std::uint32_t size : {1u, 511u, 512u, 513u, cluster_bytes - 1, cluster_bytes + 1,
                                   2 * cluster_bytes + cluster_bytes / 2 + 1, 3 * cluster_bytes}) {
    SCOPED_TRACE(size);
    Bytes read;
    ASSERT_EQ(read_all(7, size, read), Ok);
    EXPECT_EQ(read, Bytes(data.begin(), data.begin() + size));
  }
}

TEST_P(FileReadTest, HandsOutPiecesOfAtMostOneMebibyte) {
  // 2,100 contiguous clusters of 512 bytes make two pieces; the small FAT12 volume has fewer.
  const std::uint32_t count = std::min<std::uint32_t>(2100, volume->fat_entry_count - 2);
  std::vector<std::uint32_t> clusters;
  std::uint32_t previous = 0;
  for (std::uint32_t c = 2; c < 2 + count; ++c) {
    // The first cluster has no predecessor to link from.
    if (previous != 0) {
      ASSERT_EQ(write_fat_entry(*volume, previous, c), Ok);
    }
    clusters.push_back(c);
    previous = c;
  }
  ASSERT_EQ(write_fat_entry(*volume, previous, 0xFFFFFFFF), Ok);
  ASSERT_EQ(sync_volume(*volume), Ok);
  // For 2,100 clusters this is 1,075,193 bytes: one piece of 1,048,576 and one of 26,617. The
  // first piece stops after 2,048 clusters without having looked up the next link, so read_file
  // must fetch it between the pieces.
  const std::uint32_t size = count * 512 - 7;
  const Bytes data = pattern(count * 512, 4);
  fill(clusters, data);
  Bytes read;
  std::size_t pieces = 0;
  ASSERT_EQ(read_all(2, size, read, &pieces), Ok);
  EXPECT_EQ(pieces, (size + FileReadPiece - 1) / FileReadPiece);
  EXPECT_EQ(read, Bytes(data.begin(), data.begin() + size));
}

TEST_P(FileReadTest, ChainsThatDoNotHoldTheSizeAreRefused) {
  testing::link(*volume, {7, 8});
  testing::link(*volume, {11, 12});
  ASSERT_EQ(write_fat_entry(*volume, 12, 0), Ok);  // runs into a free cluster
  ASSERT_EQ(sync_volume(*volume), Ok);
  Bytes read;
  EXPECT_EQ(read_all(7, 3 * 512, read), InternalError);  // ends after two clusters
  EXPECT_EQ(read_all(11, 3 * 512, read), InternalError);
  EXPECT_EQ(read_all(1, 10, read), InternalError);
  // Valid clusters are 2 to fat_entry_count - 1, so this and the 1 above sit just outside either
  // end.
  EXPECT_EQ(read_all(volume->fat_entry_count, 10, read), InternalError);
  read.clear();
  EXPECT_EQ(read_all(0, 0, read), Ok);  // an empty file has no cluster
  EXPECT_TRUE(read.empty());
}

// Clusters 3 and 40 are not neighbours, so a reading that went on would call the sink twice; the
// first call already returns false.
TEST_P(FileReadTest, TheSinkMayStopTheReading) {
  testing::link(*volume, {3, 40});
  ASSERT_EQ(sync_volume(*volume), Ok);
  std::size_t calls = 0;
  EXPECT_EQ(read_file(*volume, 3, 1024, [&](const std::uint8_t*, std::size_t) { return ++calls > 5; }),
            Ok);
  EXPECT_EQ(calls, 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FileReadTest,
                         ::testing::Values(testing::Fat12Config, testing::Fat16Config,
                                           testing::Fat32Config),
                         [](const ::testing::TestParamInfo<VolumeConfig>& info) {
                           // gtest builds the test names from this, so each must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dovrel
