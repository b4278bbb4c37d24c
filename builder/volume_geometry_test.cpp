/*
 * Checks how option texts become a volume geometry, how bad ones are refused, and how the smallest
 * volume or target is found. The reading tests build a request with request_with and look at the
 * geometry or the exact words of the problem. The search tests skip the texts: they fill a
 * VolumeGeometry by hand and pair it with a made-up tree from tree_of. Volume and target sizes are
 * compared as results of the real formatter layout, so a change to the layout rules can move them.
 */
#include "builder/volume_geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "builder/tree_import.h"

namespace dovrel {
namespace {

// Target and offset are both readable numbers by default, so a test that makes a layout choice
// without a volume size also runs the layout check, on a volume of 4 MiB less whatever the build
// sets aside.
ImageBuildRequest request_with(VolumeChoices choices, std::string target = "4") {
  ImageBuildRequest request;
  request.target_size_text = std::move(target);
  request.start_offset_text = "0";
  request.volume = std::move(choices);
  return request;
}

TEST(VolumeGeometry, NoChoicesIsTheVolumeAsItAlwaysWas) {
  const GeometryResult geometry = read_volume_geometry(request_with({}));
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->volume_sectors, 0u);
  EXPECT_FALSE(geometry->smallest_target);
  EXPECT_FALSE(geometry->smallest_volume);
  EXPECT_FALSE(geometry->cluster_size_chosen);
  EXPECT_FALSE(geometry->partitioned);
  EXPECT_EQ(geometry->fill, 0);
  const FormatChoices& format = geometry->format;
  // These defaults carry meaning: read_volume_geometry compares the type, FAT copies, root entries
  // and alignment with them to tell whether a layout was chosen.
  EXPECT_EQ(format.cluster_bytes, 0u);
  EXPECT_EQ(format.fat_kind, NotMounted);
  EXPECT_EQ(format.fat_copies, 1);
  EXPECT_EQ(format.root_entries, 0u);
  EXPECT_FALSE(format.serial);
  EXPECT_EQ(format.align_sectors, 0u);
  EXPECT_EQ(format.hidden_sectors, 0u);
}

TEST(VolumeGeometry, ReadsEveryChoice) {
  VolumeChoices choices;
  // An exact volume size takes precedence over the target of "4" in the request: 15 MiB times 2048
  // gives the 30720 sectors expected below.
  choices.volume_size = "15MiB";
  // The choices must also work together, since the size is known and gets laid out. Clusters of 4
  // sectors make fewer than 7680 of them here, a number FAT16 can have.
  choices.cluster_size = "2048";
  choices.fat_type = "16";
  choices.fats = "2";
  choices.root_entries = "100";
  choices.volume_id = "1A2B-3C4D";
  choices.fill = "0xFF";
  choices.align = "128KiB";
  choices.partition_table = "mbr";
  const GeometryResult geometry = read_volume_geometry(request_with(choices));
  ASSERT_TRUE(geometry) << geometry.problem().text;
  EXPECT_EQ(geometry->volume_sectors, 30720u);
  EXPECT_TRUE(geometry->cluster_size_chosen);
  EXPECT_EQ(geometry->format.cluster_bytes, 2048u);
  EXPECT_EQ(geometry->format.fat_kind, Fat16);
  EXPECT_EQ(geometry->format.fat_copies, 2);
  EXPECT_EQ(geometry->format.root_entries, 100u);
  EXPECT_EQ(geometry->format.serial, 0x1A2B3C4Du);
  EXPECT_EQ(geometry->fill, 0xFF);
  // 128 KiB divided by 512 bytes.
  EXPECT_EQ(geometry->format.align_sectors, 256u);
  EXPECT_TRUE(geometry->partitioned);
  // The partition starts on the alignment asked for, and the volume says so.
  EXPECT_EQ(geometry->partition_start, 256u);
  EXPECT_EQ(geometry->format.hidden_sectors, 256u);
}

TEST(VolumeGeometry, PartitionStartsAtOneMibWithoutAnAlignment) {
  VolumeChoices choices;
  choices.partition_table = "mbr";
  const GeometryResult geometry = read_volume_geometry(request_with(choices));
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->partition_start, 2048u);
  EXPECT_EQ(geometry->format.hidden_sectors, 2048u);
}

TEST(VolumeGeometry, SizesLeftToTheBuild) {
  VolumeChoices choices;
  // Headroom is accepted although the target is a fixed "4", because an automatic volume size is
  // enough for it.
  choices.volume_size = "auto";
  choices.headroom = "1MiB";
  GeometryResult geometry = read_volume_geometry(request_with(choices));
  ASSERT_TRUE(geometry);
  EXPECT_TRUE(geometry->smallest_volume);
  EXPECT_EQ(geometry->headroom_bytes, 1048576u);

  // The other way to leave the size open, this time through the target text and with no volume
  // choices.
  geometry = read_volume_geometry(request_with({}, "auto"));
  ASSERT_TRUE(geometry);
  EXPECT_TRUE(geometry->smallest_target);
}

// Each choice that makes no valid volume is refused with words that start with its option.
TEST(VolumeGeometry, RefusesWhatMakesNoVolume) {
  struct Case {
    VolumeChoices choices;
    std::string problem;
  };
  // Sets a single field through a pointer to member and leaves the others empty, so a refusal can
  // only come from the option under test.
  const auto with = [](std::string VolumeChoices::*field, std::string value) {
    VolumeChoices choices;
    choices.*field = std::move(value);
    return choices;
  };
  // 4 GiB is 8388608 sectors, far more than FAT12 can number with one sector to a cluster. Each
  // option is valid alone; only the layout shows the conflict.
  VolumeChoices fat12_of_4gib = with(&VolumeChoices::volume_size, "4GiB");
  fat12_of_4gib.fat_type = "12";
  fat12_of_4gib.cluster_size = "512";
  // No FAT type is given, so the early check for a FAT32 asked for by name does not apply and the
  // refusal has to come from the layout of the 204800 sectors.
  VolumeChoices root_of_fat32 = with(&VolumeChoices::volume_size, "100MiB");
  root_of_fat32.root_entries = "64";
  // Several texts sit right at a limit: 127s is one sector short, 2048GiB one sector over, and
  // 65521 one entry over. "2TiB" fails earlier than "2048GiB", although it means the same size,
  // because the reader does not know the unit.
  const Case cases[] = {
      {with(&VolumeChoices::volume_size, "15MB"),
       "option --volume-size \"15MB\" is no size: give a number of bytes, or a number with KiB, "
       "MiB, GiB or s (512-byte sectors)"},
      {with(&VolumeChoices::volume_size, "1000"),
       "option --volume-size \"1000\" is no whole number of 512-byte sectors"},
      {with(&VolumeChoices::volume_size, "127s"),
       "option --volume-size \"127s\" is outside what a FAT volume can be: 64 KiB to 2 TiB less one "
       "sector"},
      {with(&VolumeChoices::volume_size, "2TiB"),
       "option --volume-size \"2TiB\" is no size: give a number of bytes, or a number with KiB, "
       "MiB, GiB or s (512-byte sectors)"},
      {with(&VolumeChoices::volume_size, "2048GiB"),
       "option --volume-size \"2048GiB\" is outside what a FAT volume can be: 64 KiB to 2 TiB less "
       "one sector"},
      {with(&VolumeChoices::headroom, "1MiB"),
       "option --headroom keeps free space in a size Dovrel chooses: give --size auto or "
       "--volume-size auto with it"},
      {with(&VolumeChoices::cluster_size, "256"),
       "option --cluster-size takes a power of two from 512 to 65536 bytes, not \"256\""},
      {with(&VolumeChoices::cluster_size, "3000"),
       "option --cluster-size takes a power of two from 512 to 65536 bytes, not \"3000\""},
      {with(&VolumeChoices::cluster_size, "128KiB"),
       "option --cluster-size takes a power of two from 512 to 65536 bytes, not \"128KiB\""},
      {with(&VolumeChoices::fat_type, "FAT16"), "option --fat-type takes 12, 16 or 32, not \"FAT16\""},
      {with(&VolumeChoices::fats, "0"), "option --fats takes 1 or 2, not \"0\""},
      {with(&VolumeChoices::root_entries, "0"),
       "option --root-entries takes a number of entries from 1 to 65520, not \"0\""},
      {with(&VolumeChoices::root_entries, "65521"),
       "option --root-entries takes a number of entries from 1 to 65520, not \"65521\""},
      {with(&VolumeChoices::volume_id, "xyz"),
       "option --volume-id \"xyz\" is no volume serial number: give up to 8 hexadecimal digits, as "
       "1A2B3C4D or 1A2B-3C4D"},
      {with(&VolumeChoices::fill, "0x100"),
       "option --fill \"0x100\" is no byte: give 0x00 to 0xFF, or 0 to 255"},
      {with(&VolumeChoices::align, "100KiB"),
       "option --align takes a power of two from 512 bytes to 16 MiB, not \"100KiB\""},
      {with(&VolumeChoices::align, "32MiB"),
       "option --align takes a power of two from 512 bytes to 16 MiB, not \"32MiB\""},
      {with(&VolumeChoices::partition_table, "gpt"), "option --partition-table takes mbr, not \"gpt\""},
      {fat12_of_4gib,
       "option --fat-type 12 can not hold a volume of 8388608 sectors: with clusters of 512 bytes it "
       "has 8363998 clusters, and FAT12 holds 1 to 4085"},
      {root_of_fat32,
       "option --root-entries is for FAT12 and FAT16, and a volume of 204800 sectors is FAT32, whose "
       "root folder grows as it needs"},
  };
  for (const Case& c : cases) {
    const GeometryResult geometry = read_volume_geometry(request_with(c.choices));
    // Has to stop the test on success, as the lines below read a problem that only a failed result
    // holds.
    ASSERT_FALSE(geometry) << c.problem;
    EXPECT_EQ(geometry.problem().text, c.problem);
    // Holds for the last two cases as well, whose refusals come from plan_geometry and not from
    // reading a text.
    EXPECT_EQ(geometry.problem().kind, BuildError::InvalidRequest) << c.problem;
  }
}

// A planned tree of `clusters` 512-byte clusters (and as many bytes' worth at larger sizes).
TreePlan tree_of(std::uint64_t bytes, std::uint64_t root_entries = 8) {
  TreePlan plan;
  // Fills the count for each cluster size, rounding up as a single file would: 100000 bytes take
  // 196 clusters of 512 bytes, but 49 of 2048.
  for (std::size_t k = 0; k < ClusterSizeCount; ++k) {
    const std::uint64_t cluster = 512u << k;
    plan.clusters[k] = (bytes + cluster - 1) / cluster;
  }
  plan.root_entries = root_entries;
  return plan;
}

TEST(VolumeGeometry, SmallestVolumeHoldsTheTreeAndOneMibLessDoesNot) {
  VolumeGeometry geometry;
  // Zero bytes is the edge case: the search starts at 1 MiB, so even an empty tree gets a volume.
  for (const std::uint64_t bytes : {0ull, 100000ull, 3000000ull, 40000000ull, 200000000ull}) {
    const auto sectors = smallest_volume_for(tree_of(bytes), geometry);
    ASSERT_TRUE(sectors) << bytes;
    EXPECT_EQ(*sectors % 2048, 0u) << "whole MiB";
    EXPECT_TRUE(tree_fits(tree_of(bytes), geometry_layout(geometry, *sectors), 0)) << bytes;
    // At 1 MiB there is no smaller whole-MiB size to try; taking 2048 sectors away would leave a
    // volume of none.
    if (*sectors > 2048) {
      EXPECT_FALSE(tree_fits(tree_of(bytes), geometry_layout(geometry, *sectors - 2048), 0)) << bytes;
    }
  }
}

TEST(VolumeGeometry, HeadroomIsKeptFreeBesideTheTree) {
  VolumeGeometry geometry;
  const auto plain = smallest_volume_for(tree_of(3000000), geometry);
  geometry.headroom_bytes = 5 * 1048576;
  const auto roomy = smallest_volume_for(tree_of(3000000), geometry);
  ASSERT_TRUE(plain && roomy);
  // A lower bound and not an equality, since a larger volume also needs larger FATs and may get
  // another cluster size.
  EXPECT_GE(*roomy, *plain + 5 * 2048);
  const FormatLayout layout = geometry_layout(geometry, *roomy);
  // Compares in bytes, as the two volumes may differ in cluster size: the data area must hold
  // 3000000 + 5242880 = 8242880 bytes.
  EXPECT_GE(std::uint64_t{layout.clusters} * layout.cluster_sectors * 512, 3000000u + 5 * 1048576u);
}

TEST(VolumeGeometry, SmallestTargetFollowsTheChoices) {
  // A tree that fits 4 MiB as FAT16 needs 64 MiB, the smallest target whose volume FAT32 holds.
  VolumeGeometry geometry;
  EXPECT_EQ(smallest_target_for(tree_of(100000), 0, geometry), 4);
  // Only the type is fixed; the cluster size stays open, so format_choices passes 0 and the
  // formatter picks one that suits FAT32.
  geometry.format.fat_kind = Fat32;
  // The tree is no larger than before. What rules out the small targets is FAT32's minimum of more
  // than 65,500 clusters, which 32 MiB cannot reach once the FAT has taken its sectors.
  EXPECT_EQ(smallest_target_for(tree_of(100000), 0, geometry), 64);
  // No target holds a file of 4 GiB.
  TreePlan huge = tree_of(100000);
  // The cluster counts stay small, so the flag alone must cause both refusals below: tree_fits
  // checks it for each target, and smallest_volume_for before its loop.
  huge.file_of_4_gib = true;
  EXPECT_EQ(smallest_target_for(huge, 0, VolumeGeometry{}), std::nullopt);
  EXPECT_EQ(smallest_volume_for(huge, VolumeGeometry{}), std::nullopt);
}

TEST(VolumeGeometry, RootFolderOfFixedSizeMustHoldTheRootEntries) {
  VolumeGeometry geometry;
  // 16 entries of 32 bytes make a root of exactly one sector.
  geometry.format.root_entries = 16;
  // The 10000 bytes would fit the smallest volume; the 40 root entries are what pushes the search
  // on to larger ones.
  const TreePlan wide_root = tree_of(10000, 40);
  // The search uses geometry_layout, which does not refuse root entries on FAT32 as plan_geometry
  // does, so it can arrive at a FAT32 volume here.
  const auto sectors = smallest_volume_for(wide_root, geometry);
  ASSERT_TRUE(sectors);
  // Only FAT32, whose root grows, holds 40 entries with a root of 16: the type the ladder gives
  // that size must be FAT32.
  EXPECT_EQ(geometry_layout(geometry, *sectors).fat_kind, Fat32);
}

}  // namespace
}  // namespace dovrel
