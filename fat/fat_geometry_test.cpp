#include "fat/fat_geometry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace dovrel {
namespace {

struct GeometryCase {
  std::uint64_t clusters;
  FatKind kind;
  std::uint64_t fat_bytes;    // for that kind
  std::uint64_t fat_sectors;
};

std::ostream& operator<<(std::ostream& out, const GeometryCase& c) {
  return out << c.clusters << " clusters";
}

class FatGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(FatGeometryTest, TypeAndFatLengthFollowFromTheClusters) {
  const GeometryCase& c = GetParam();
  EXPECT_EQ(fat_kind_for_clusters(c.clusters), c.kind);
  EXPECT_EQ(fat_bytes_for(c.kind, c.clusters), c.fat_bytes);
  EXPECT_EQ(fat_sectors_for(c.kind, c.clusters), c.fat_sectors);
}

INSTANTIATE_TEST_SUITE_P(
    FatGeometry, FatGeometryTest,
    ::testing::Values(
        // FAT12: 12 bits an entry, the last half byte rounded up.
        GeometryCase{1, Fat12, 5, 1}, GeometryCase{2, Fat12, 6, 1},
        GeometryCase{339, Fat12, 512, 1}, GeometryCase{340, Fat12, 513, 2},
        GeometryCase{4085, Fat12, 6131, 12},
        // One cluster more is FAT16.
        GeometryCase{4086, Fat16, 8176, 16}, GeometryCase{65525, Fat16, 131054, 256},
        // And past that FAT32, up to the largest count its 28-bit entries can number.
        GeometryCase{65526, Fat32, 262112, 512}, GeometryCase{0x0FFFFFF5, Fat32, 0x3FFFFFDC, 2097152}));

TEST(FatGeometry, NamesEachType) {
  EXPECT_EQ(std::string(fat_kind_name(Fat12)), "FAT12");
  EXPECT_EQ(std::string(fat_kind_name(Fat16)), "FAT16");
  EXPECT_EQ(std::string(fat_kind_name(Fat32)), "FAT32");
  EXPECT_EQ(std::string(fat_kind_name(NotMounted)), "");
}

}  // namespace
}  // namespace dovrel
