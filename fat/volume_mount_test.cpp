/*
 * Checks how a volume is bound and mounted: the drive prefix, the geometry derived from a boot
 * sector, and the refusals for damaged ones. Most tests write a boot sector, a partition table or
 * an information sector into a temporary image, register the volume and compare its fields with
 * numbers worked out by hand. The table-driven tests share a scheme in which a good volume is
 * written first and one thing about it is then changed, so that the result can be put down to that
 * change. One test feeds random boot sectors to the same path and checks limits instead of exact
 * values.
 */
#include "fat/volume_mount.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "fat/fat_chain.h"
#include "format/volume_formatter.h"
#include "platform/little_endian.h"
#include "tests/support/engine_images.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using testing::BootFields;
using testing::PartitionEntry;
using testing::TempImage;

// --- Drive prefix and binding --------------------------------------------------------------

struct PrefixCase {
  // Becomes the last part of the test's name, so it has to be unique in its table and made of
  // letters, digits and underscores.
  const char* name;
  const char* path;
  FsResult result;
  std::size_t consumed;  // bytes of the prefix stripped on success
};
// GoogleTest finds this by its argument type and prints the name for a failing case instead of the
// raw bytes of the struct.
void PrintTo(const PrefixCase& c, std::ostream* out) { *out << c.name; }

class DrivePrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(DrivePrefix, IsReadAndStripped) {
  const PrefixCase& c = GetParam();
  TempImage image(4);
  // The volume is mounted beforehand, so the result depends on the prefix alone.
  testing::mount_formatted(image, 512);

  const char* path = c.path;
  EXPECT_EQ(locate_volume(image.volume(), path), c.result);
  // A refused path must come back where it was; an accepted one has moved by the length of the
  // prefix.
  EXPECT_EQ(path, c.result == Ok ? c.path + c.consumed : c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DrivePrefix,
    ::testing::Values(
        PrefixCase{"DriveOnly", "0:", Ok, 2},
        PrefixCase{"DriveAndPath", "0:/docs/a.txt", Ok, 2},
        PrefixCase{"DriveAndRelativePath", "0:docs", Ok, 2},
        PrefixCase{"NoPrefix", "docs\\a.txt", Ok, 0},
        PrefixCase{"Empty", "", Ok, 0},
        // Only the first colon is the scan's business; later ones are left to the caller.
        PrefixCase{"ColonAfterDrive", "0:a:b", Ok, 2},
        // A control byte ends the path, so a colon after it is not part of it.
        PrefixCase{"ColonAfterControlByte", "docs\x1f:x", Ok, 0},
        PrefixCase{"DriveOne", "1:", InvalidDrive, 0},
        PrefixCase{"DriveNine", "9:docs", InvalidDrive, 0},
        PrefixCase{"DriveLetter", "a:docs", InvalidDrive, 0},
        PrefixCase{"TwoDigits", "00:", InvalidDrive, 0},
        PrefixCase{"ColonFirst", ":docs", InvalidDrive, 0},
        PrefixCase{"ColonInSegment", "docs/a:b", InvalidDrive, 0},
        // Bytes from 0x80 do not end the scan.
        PrefixCase{"HighBytesThenColon", "\x80\xff:", InvalidDrive, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocateVolume, NullPathIsInvalidDrive) {
  const char* path = nullptr;
  // The volume has no device either, so InvalidDrive also shows that the path is judged before the
  // binding.
  FatVolume volume;
  EXPECT_EQ(locate_volume(volume, path), InvalidDrive);
}

TEST(LocateVolume, VolumeWithoutADeviceIsNotEnabledAfterThePrefixCheck) {
  FatVolume volume;
  const char* good = "0:docs";
  const char* bad = "1:docs";
  EXPECT_EQ(locate_volume(volume, good), NotEnabled);
  EXPECT_EQ(locate_volume(volume, bad), InvalidDrive);
}

TEST(RegisterVolume, NoDeviceUnbindsAndUnmountsTheVolume) {
  TempImage image(4);
  FatVolume& volume = testing::mount_formatted(image, 512);
  // Makes sure there is a mount to undo, or the NotMounted check below would prove nothing.
  ASSERT_NE(volume.fat_kind, NotMounted);

  EXPECT_EQ(register_volume(volume, nullptr), Ok);
  EXPECT_EQ(volume.device, nullptr);
  EXPECT_EQ(volume.fat_kind, NotMounted);
}

TEST(RegisterVolume, OnAZeroDeviceBindsButDoesNotMount) {
  TempImage image(4);
  EXPECT_EQ(image.register_test_volume(), NoFilesystem);
  // The device stays bound after the failed mount, which lets a later operation try again once the
  // device holds a volume.
  EXPECT_EQ(image.volume().device, &image.device());
  EXPECT_EQ(image.volume().fat_kind, NotMounted);
}

TEST(RegisterVolume, MountsAFormattedVolumeAtOnce) {
  TempImage image(4);
  ASSERT_EQ(image.format(512), Ok);
  ASSERT_EQ(image.volume().fat_kind, NotMounted);
  const std::uint16_t before = image.volume().mount_id;
  EXPECT_EQ(image.register_test_volume(), Ok);
  EXPECT_EQ(image.volume().fat_kind, Fat16);
  // The sum is an int, so the cast makes it wrap as the 16-bit counter does, from 65535 to 0.
  EXPECT_EQ(image.volume().mount_id, static_cast<std::uint16_t>(before + 1));
}

TEST(Mount, ASecondLocateReadsNothingAndKeepsTheMountId) {
  TempImage image(4);
  FatVolume& volume = testing::mount_formatted(image, 512);
  const std::uint16_t id = volume.mount_id;
  // A changed boot sector is not seen by a mounted volume.
  image.write_sector(0, std::vector<std::uint8_t>(512, 0));

  const char* path = "0:";
  EXPECT_EQ(locate_volume(volume, path), Ok);
  EXPECT_EQ(volume.mount_id, id);
  // Still the geometry of the first mount: 8192 sectors less 66 system sectors leave 8126
  // clusters, and two reserved entries make 8128.
  EXPECT_EQ(volume.fat_entry_count, 8128u);
}

TEST(Mount, AMountAfterFormattingGetsTheNextId) {
  TempImage image(4);
  FatVolume& volume = testing::mount_formatted(image, 512);
  const std::uint16_t id = volume.mount_id;
  // Formatting leaves the volume unmounted and takes no mount id, so the mount that follows is
  // exactly one further on.
  ASSERT_EQ(format_volume(volume, 512), Ok);
  EXPECT_EQ(volume.fat_kind, NotMounted);
  EXPECT_EQ(testing::mount_test_volume(image), Ok);
  EXPECT_EQ(volume.mount_id, static_cast<std::uint16_t>(id + 1));
}

TEST(Mount, AFailedMountIsTriedAgainByTheNextOperation) {
  TempImage image(4);
  ASSERT_EQ(image.format(512), Ok);
  const std::vector<std::uint8_t> boot = image.read_sector(0);
  // The volume has not been mounted since it was formatted, so the next mount has to read this
  // blank sector.
  image.write_sector(0, std::vector<std::uint8_t>(512, 0));
  EXPECT_EQ(testing::mount_test_volume(image), NoFilesystem);
  EXPECT_EQ(image.volume().fat_kind, NotMounted);

  // Nothing is reset in between: the failure left fat_kind at NotMounted, and that alone sends the
  // next call through the mount again.
  image.write_sector(0, boot);
  EXPECT_EQ(testing::mount_test_volume(image), Ok);
  EXPECT_EQ(image.volume().fat_kind, Fat16);
}

TEST(Mount, DropsADirtyWindowWithoutWritingItBack) {
  TempImage image(4);
  FatVolume& volume = testing::mount_formatted(image, 512);
  const std::vector<std::uint8_t> before = image.read_sector(100);
  // Fakes a pending change to sector 100. Were the window written back, the sector would read as
  // 0x5A throughout.
  volume.window.fill(0x5A);
  volume.window_sector = 100;
  volume.window_dirty = 1;
  ASSERT_EQ(register_volume(volume, &image.device()), Ok);
  EXPECT_EQ(image.read_sector(100), before);
  EXPECT_EQ(volume.window_dirty, 0);
}

// --- Geometry of the volumes the formatter makes ----------------------------------------------

struct GeometryCase {
  const char* name;
  std::uint32_t sectors;
  // 0 leaves the choice of the cluster size to the formatter.
  std::uint32_t cluster_bytes;
  FatKind kind;
  std::uint16_t cluster_sectors;
  // The number of clusters plus 2, for the two reserved entries at the start of the FAT.
  std::uint32_t fat_entry_count;
  std::uint32_t fat_sectors;
  std::uint16_t root_entry_count;
  std::uint32_t fat_start;
  // A sector number on FAT12 and FAT16, a cluster number on FAT32, where the root is an ordinary
  // chain.
  std::uint32_t root_start;
  std::uint32_t data_start;
  std::uint32_t free_clusters;
  std::uint32_t alloc_hint;
  std::uint8_t info_state;
  std::uint32_t window_sector;  // the window holds the boot or the information sector, clean
};
void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

class FormattedGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(FormattedGeometry, IsDerivedFromTheBootSector) {
  const GeometryCase& c = GetParam();
  // The image and its volume are new in each case, which is why the mount id must be exactly 1.
  TempImage image(TempImage::Sectors{c.sectors});
  FatVolume& v = testing::mount_formatted(image, c.cluster_bytes);
  EXPECT_EQ(v.fat_kind, c.kind);
  EXPECT_EQ(v.drive, 0);
  EXPECT_EQ(v.fat_copies, 1);
  EXPECT_EQ(v.cluster_sectors, c.cluster_sectors);
  EXPECT_EQ(v.fat_entry_count, c.fat_entry_count);
  EXPECT_EQ(v.fat_sectors, c.fat_sectors);
  EXPECT_EQ(v.root_entry_count, c.root_entry_count);
  EXPECT_EQ(v.volume_start, 0u);
  EXPECT_EQ(v.fat_start, c.fat_start);
  EXPECT_EQ(v.root_start, c.root_start);
  EXPECT_EQ(v.data_start, c.data_start);
  EXPECT_EQ(v.free_clusters, c.free_clusters);
  EXPECT_EQ(v.alloc_hint, c.alloc_hint);
  EXPECT_EQ(v.info_state, c.info_state);
  EXPECT_EQ(v.current_dir_cluster, 0u);
  EXPECT_EQ(v.window_sector, c.window_sector);
  EXPECT_EQ(v.window_dirty, 0);
  EXPECT_EQ(v.mount_id, 1);  // the first mount of this volume
}

// What a mount leaves in the free count and the allocation hint when it has no usable information
// sector.
constexpr std::uint32_t Unknown = 0xFFFFFFFF;

// The numbers follow from the layout. In the 1 MiB case 1 + 7 + 32 = 40 system sectors leave 2008
// clusters, so 2010 entries. In the 100 MiB case 32 + 801 = 833, and (204800 - 833) / 2 rounds
// down to 101983 clusters, so 101985 entries; the root takes one cluster, which leaves 101982
// free. On FAT32 the window ends on sector 1 because the information sector is read last.
INSTANTIATE_TEST_SUITE_P(
    Volumes, FormattedGeometry,
    ::testing::Values(
        GeometryCase{"Fat12_1MiB", 2048, 512, Fat12, 1, 2010, 7, 512, 1, 8, 40, Unknown, Unknown,
                     InfoNotInUse, 0},
        GeometryCase{"Fat16_32MiB", 65536, 512, Fat16, 1, 65248, 257, 512, 1, 258, 290, Unknown,
                     Unknown, InfoNotInUse, 0},
        GeometryCase{"Fat16_10MiB_Automatic", 20480, 0, Fat16, 4, 5108, 21, 512, 1, 22, 54,
                     Unknown, Unknown, InfoNotInUse, 0},
        GeometryCase{"Fat32_60MiB", 122880, 512, Fat32, 1, 121889, 961, 0, 32, 2, 993, 121886, 2,
                     InfoInStep, 1},
        GeometryCase{"Fat32_100MiB_TwoSectorClusters", 204800, 1024, Fat32, 2, 101985, 801, 0, 32,
                     2, 833, 101982, 2, InfoInStep, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Boot-sector probe ------------------------------------------------------------------------

TEST(ProbeBootSector, ClassifiesTheSector) {
  TempImage image(4);
  ASSERT_EQ(image.format(512), Ok);
  FatVolume& volume = image.volume();
  // Sector 10 gets a signature but no jump and no entries, so it is a boot record of another kind.
  // Sector 11 lies in the unused part of the FAT, reads as zeros and has no signature.
  image.write_sector(10, testing::partition_sector({}));

  EXPECT_EQ(probe_boot_sector(volume, 0), FatBootSector);
  // The window follows the probe: the mount goes on to parse the sector from there without a
  // second read.
  EXPECT_EQ(volume.window_sector, 0u);
  EXPECT_EQ(probe_boot_sector(volume, 10), OtherBootRecord);
  EXPECT_EQ(volume.window_sector, 10u);
  EXPECT_EQ(probe_boot_sector(volume, 11), NoBootRecord);
  // Past the end of the device everything reads as zeros.
  EXPECT_EQ(probe_boot_sector(volume, 0xFFFFFFF0), NoBootRecord);
  EXPECT_EQ(volume.window_dirty, 0);
}

// --- Boot sectors that are accepted -----------------------------------------------------------

// A hand-made FAT16 volume of 4 MiB, as the formatter lays it out: 8192 sectors, one FAT of 33
// sectors, S = 1 + 33 + 32 = 66 system sectors, C = 8126 clusters.
BootFields fat16_4mib() { return testing::fat16_boot(8192, 1, 1, 33); }
// The 60 MiB FAT32 layout: R = 32, F = 961, C = 121887.
BootFields fat32_60mib() { return testing::fat32_boot(122880, 1, 1, 961); }

struct AcceptedCase {
  const char* name;
  // Edits the raw bytes of a good boot sector, unlike the damaged cases, which change fields
  // before the bytes are made.
  std::function<void(std::vector<std::uint8_t>&)> change;
  FatKind kind;
};
void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.name; }

class AcceptedBootSector : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedBootSector, Mounts) {
  const AcceptedCase& c = GetParam();
  TempImage image(4);
  testing::write_volume(image, 0, fat16_4mib(), Fat16);
  // The boot sector is read back from the complete volume, so apart from the change the image is
  // one that mounts.
  std::vector<std::uint8_t> boot = image.read_sector(0);
  c.change(boot);
  image.write_sector(0, boot);
  EXPECT_EQ(image.register_test_volume(), Ok);
  EXPECT_EQ(image.volume().fat_kind, c.kind);
}

// A near jump is known by its first byte, so its third may be anything. With a FAT of 34 sectors
// the system area grows to 67 and leaves 8125 clusters, still FAT16, which need fewer sectors than
// the FAT has.
INSTANTIATE_TEST_SUITE_P(
    Variants, AcceptedBootSector,
    ::testing::Values(
        AcceptedCase{"AsWritten", [](auto&) {}, Fat16},
        AcceptedCase{"NearJump", [](auto& b) { b[0] = 0xE9; b[2] = 0x00; }, Fat16},
        AcceptedCase{"AnythingAfterFat", [](auto& b) { std::memcpy(&b[0x36], "FATTY!!!", 8); },
                     Fat16},
        // The type text does not decide the kind; the cluster count does.
        AcceptedCase{"SaysFat12", [](auto& b) { std::memcpy(&b[0x36], "FAT12   ", 8); }, Fat16},
        AcceptedCase{"Fat3At0x52Only",
                     [](auto& b) {
                       std::memcpy(&b[0x36], "NONE", 4);
                       std::memcpy(&b[0x52], "FAT3", 4);
                     },
                     Fat16},
        // A FAT larger than the clusters need is accepted.
        AcceptedCase{"FatOneSectorLarger", [](auto& b) { store_le16(&b[0x16], 34); }, Fat16}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Damaged boot sectors: one named case per fault -------------------------------------------

struct DamagedCase {
  const char* name;
  bool fat32;  // start from the 60 MiB FAT32 volume, else from the 4 MiB FAT16 one
  // Works on the named fields; boot_sector_bytes then builds the sector from them.
  std::function<void(BootFields&)> change;
  MountRefusal reason;  // the check that must refuse it, so that no earlier one passes for it
};
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class DamagedBootSector : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedBootSector, IsNoFilesystem) {
  const DamagedCase& c = GetParam();
  TempImage image(c.fat32 ? 60 : 4);
  BootFields fields = c.fat32 ? fat32_60mib() : fat16_4mib();
  // The rest of the volume is laid out from the intact fields first, so that the damaged boot
  // sector is the one thing wrong with the image.
  testing::write_volume(image, 0, fields, c.fat32 ? Fat32 : Fat16);
  c.change(fields);
  image.write_sector(0, testing::boot_sector_bytes(fields));

  const std::uint16_t counter = image.volume().mount_id;
  EXPECT_EQ(image.register_test_volume(), NoFilesystem);
  EXPECT_EQ(image.volume().refusal, c.reason) << mount_refusal_text(image.volume().refusal);
  EXPECT_EQ(image.volume().fat_kind, NotMounted);
  // A refused mount must not use up a mount id.
  EXPECT_EQ(image.volume().mount_id, counter);
}

// The numbers sit right at the limits of the 66-sector system area: 65 sectors are less than it,
// and 66 leave no cluster. A FAT of 31 sectors leaves 8192 - 64 = 8128 clusters, whose 8130
// two-byte entries take 16260 bytes, or 32 sectors. On FAT32, 950 sectors leave 121898 clusters,
// whose 121900 four-byte entries need 953.
INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedBootSector,
    ::testing::Values(
        DamagedCase{"NoSignature", false, [](BootFields& f) { f.signature = false; },
                    MountRefusal::NoBootSector},
        // Without a jump the sector is taken as a partition table, all of whose entries are empty.
        DamagedCase{"NoJump", false, [](BootFields& f) { f.jump = {0, 0, 0}; },
                    MountRefusal::NoBootSector},
        DamagedCase{"ShortJumpWithoutNop", false, [](BootFields& f) { f.jump = {0xEB, 0x3C, 0}; },
                    MountRefusal::NoBootSector},
        DamagedCase{"BytesPerSector4096", false, [](BootFields& f) { f.bytes_per_sector = 4096; },
                    MountRefusal::BytesPerSector},
        DamagedCase{"BytesPerSector0", false, [](BootFields& f) { f.bytes_per_sector = 0; },
                    MountRefusal::BytesPerSector},
        DamagedCase{"NoFat", false, [](BootFields& f) { f.fat_copies = 0; },
                    MountRefusal::FatCopies},
        DamagedCase{"ThreeFats", false, [](BootFields& f) { f.fat_copies = 3; },
                    MountRefusal::FatCopies},
        DamagedCase{"ClusterOfThreeSectors", false, [](BootFields& f) { f.cluster_sectors = 3; },
                    MountRefusal::ClusterSectors},
        DamagedCase{"ClusterOfNoSectors", false, [](BootFields& f) { f.cluster_sectors = 0; },
                    MountRefusal::ClusterSectors},
        DamagedCase{"RootEntries520", false, [](BootFields& f) { f.root_entries = 520; },
                    MountRefusal::RootEntriesNotWhole},
        DamagedCase{"NoRootEntriesOnFat16", false, [](BootFields& f) { f.root_entries = 0; },
                    MountRefusal::NoRootEntries},
        DamagedCase{"NoReservedSectors", false, [](BootFields& f) { f.reserved_sectors = 0; },
                    MountRefusal::NoReservedSectors},
        DamagedCase{"NoTotalSectors", false, [](BootFields& f) { f.total_sectors16 = 0; },
                    MountRefusal::TotalBelowSystem},
        DamagedCase{"TotalBelowSystemArea", false, [](BootFields& f) { f.total_sectors16 = 65; },
                    MountRefusal::TotalBelowSystem},
        DamagedCase{"NoCluster", false, [](BootFields& f) { f.total_sectors16 = 66; },
                    MountRefusal::NoClusters},
        DamagedCase{"FatTooSmall", false, [](BootFields& f) { f.fat_sectors16 = 31; },
                    MountRefusal::FatTooSmall},
        // The 32-bit size is then read from the FAT16 extension's drive number, signature and
        // serial: a FAT larger than the volume.
        DamagedCase{"NoFatSectors", false, [](BootFields& f) { f.fat_sectors16 = 0; },
                    MountRefusal::TotalBelowSystem},
        // 2 * 0x80000000 FAT sectors wrap to 0 in 32 bits and would leave a plausible layout.
        DamagedCase{"FatSizeWrapsSystemArea", false,
                    [](BootFields& f) {
                      f.fat_sectors16 = 0;
                      f.fat_copies = 2;
                      f.fat32 = true;  // the 32-bit FAT size lives in the FAT32 extension
                      f.fat_sectors32 = 0x80000000;
                    },
                    MountRefusal::TotalBelowSystem},
        // 32 + 2 * 0x7FFFFFFF sectors are just past 2^32 and wrap to 30; with 128-sector
        // clusters the wrapped layout would pass every other check.
        DamagedCase{"Fat32FatSizeWrapsSystemArea", true,
                    [](BootFields& f) {
                      // With the total at the largest 32-bit value, the system area is still
                      // bigger when added up in 64 bits, so the comparison with the total refuses
                      // it.
                      f.total_sectors32 = 0xFFFFFFFF;
                      f.fat_copies = 2;
                      f.fat_sectors32 = 0x7FFFFFFF;
                      f.cluster_sectors = 128;
                    },
                    MountRefusal::TotalBelowSystem},
        DamagedCase{"Fat32VersionNotZero", true, [](BootFields& f) { f.version = 1; },
                    MountRefusal::Fat32Version},
        DamagedCase{"Fat32WithRootEntries", true, [](BootFields& f) { f.root_entries = 16; },
                    MountRefusal::Fat32RootEntries},
        DamagedCase{"Fat32FatTooSmall", true, [](BootFields& f) { f.fat_sectors32 = 950; },
                    MountRefusal::FatTooSmall},
        // More clusters than 28-bit entries can number: the end-of-chain marker would read as a
        // cluster.
        DamagedCase{"Fat32TooManyClusters", true,
                    [](BootFields& f) {
                      // A FAT of 0x02000000 sectors with 128 entries each has room for 2^32
                      // entries, so it is the number of clusters that is at fault and not the size
                      // of the FAT.
                      f.total_sectors32 = 0xFFFFFFF0;
                      f.fat_sectors32 = 0x02000000;
                    },
                    MountRefusal::Fat32TooManyClusters}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedImage, AllZeroIsNoFilesystem) {
  TempImage image(1);
  EXPECT_EQ(image.register_test_volume(), NoFilesystem);
  EXPECT_EQ(image.volume().refusal, MountRefusal::NoBootSector);
}

TEST(DamagedImage, EmptyDeviceIsNoFilesystem) {
  // Reading past the end of an image gives zeros and no error, so the reason is a missing boot
  // sector and not a failed read.
  TempImage image(TempImage::Sectors{0});
  EXPECT_EQ(image.register_test_volume(), NoFilesystem);
  EXPECT_EQ(image.volume().refusal, MountRefusal::NoBootSector);
}

TEST(DamagedImage, TruncatedBootSectorIsNoFilesystem) {
  TempImage image(4);
  ASSERT_EQ(image.format(512), Ok);
  // Only the first 100 bytes of the boot sector are left; the rest reads as zeros.
  std::vector<std::uint8_t> boot = image.read_sector(0);
  // Keeps the jump and the type text at 0x36, but loses the signature at 0x1FE, without which the
  // probe looks no further.
  std::fill(boot.begin() + 100, boot.end(), 0);
  image.write_sector(0, boot);
  EXPECT_EQ(image.register_test_volume(), NoFilesystem);
  EXPECT_EQ(image.volume().refusal, MountRefusal::NoBootSector);
}

// Random boot sectors that pass the probe: the mount either refuses them or derives a geometry
// that lies inside the volume and inside 32-bit sector numbers.
TEST(DamagedImage, RandomBootSectorsNeverGiveAWrappedGeometry) {
  TempImage image(1);
  // The seed is fixed and the standard defines the generator's sequence, so a failing round can be
  // repeated.
  std::mt19937 random(20240611);
  int mounted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> boot(512);
    for (auto& byte : boot) byte = static_cast<std::uint8_t>(random());
    // These bytes make the probe accept sector 0, so the mount goes straight to the field checks
    // and never to a partition table.
    boot[0] = 0xEB;
    boot[2] = 0x90;
    std::memcpy(&boot[0x36], "FAT", 3);
    boot[0x1FE] = 0x55;
    boot[0x1FF] = 0xAA;
    // Make the early checks pass often enough to reach the arithmetic.
    if (round % 2 == 0) store_le16(&boot[0x0B], 512);
    if (round % 3 == 0) boot[0x10] = static_cast<std::uint8_t>(1 + round % 2);
    // Shifting 1 by 0 to 7 gives the cluster sizes that fit the byte, 1 to 128 sectors.
    if (round % 4 == 0) boot[0x0D] = static_cast<std::uint8_t>(1u << (random() % 8));
    // The mask makes the count a multiple of 16, as the check for whole sectors demands.
    if (round % 5 == 0) store_le16(&boot[0x11], static_cast<std::uint16_t>(random() & 0xFFF0));
    if (round % 7 == 0) {
      // 32-bit sizes near the edges, where sums wrap.
      constexpr std::uint32_t edges[] = {0xFFFFFFFF, 0xFFFFFFF0, 0x80000000, 0x7FFFFFFF,
                                         0x40000000, 0x0FFFFFFF, 0x00400000, 0x00001000};
      store_le16(&boot[0x0B], 512);
      boot[0x0D] = static_cast<std::uint8_t>(1u << (random() % 8));
      boot[0x10] = static_cast<std::uint8_t>(1 + random() % 2);
      // The 16-bit sizes must be 0 for the 32-bit fields written next to be used.
      store_le16(&boot[0x13], 0);
      store_le16(&boot[0x16], 0);
      store_le32(&boot[0x20], edges[random() % 8]);
      store_le32(&boot[0x24], edges[random() % 8] >> (random() % 4 == 0 ? random() % 8 : 0));
      store_le16(&boot[0x0E], static_cast<std::uint16_t>(random() % 64));
      // No fixed root entries in about half of these rounds, which FAT32 requires. The version
      // field is cleared below for the same reason.
      if (random() % 2 == 0) store_le16(&boot[0x11], 0);
      store_le16(&boot[0x2A], 0);
    }
    image.write_sector(0, boot);

    const FsResult result = image.register_test_volume();
    // The image can be read throughout, so DiskError would be a failure here.
    ASSERT_TRUE(result == Ok || result == NoFilesystem) << "round " << round;
    // A refusal always names its check; a mount leaves none behind.
    EXPECT_EQ(result == Ok, image.volume().refusal == MountRefusal::None) << "round " << round;
    if (result != Ok) continue;
    ++mounted;
    const FatVolume& v = image.volume();
    // Works out the total as the mount does: the 16-bit field first, the 32-bit one when that is
    // 0.
    std::uint64_t total = load_le16(&boot[0x13]);
    if (total == 0) total = load_le32(&boot[0x20]);
    const std::uint64_t end = std::uint64_t{v.volume_start} + total;
    EXPECT_LE(end, 0xFFFFFFFFu);
    // The order inside the volume: the FATs end at or before the data area, and the last cluster
    // ends at or before the end of the volume. The sums are made in 64 bits, so that the test
    // itself cannot wrap.
    EXPECT_LE(std::uint64_t{v.fat_start} + std::uint64_t{v.fat_copies} * v.fat_sectors,
              v.data_start);
    EXPECT_LE(std::uint64_t{v.data_start} +
                  std::uint64_t{v.fat_entry_count - 2} * v.cluster_sectors,
              end);
  }
  // The adjustments above make some boot sectors valid; the geometry checks ran on them.
  EXPECT_GT(mounted, 0);
}

// --- Partition tables -------------------------------------------------------------------------

constexpr std::uint32_t PartitionStart = 2048;

TEST(PartitionTable, MountsTheFirstEntryThatHoldsAFatVolume) {
  // 5 MiB are 10240 sectors, exactly the 2048 in front of the partition and the 8192 of the
  // volume.
  TempImage image(5);
  testing::write_volume(image, PartitionStart, fat16_4mib(), Fat16);
  // Entry 0 points at zeros, entry 1 has a sector but no type, entry 2 holds the volume.
  image.write_sector(0, testing::partition_sector(
                            {PartitionEntry{0x06, 100}, PartitionEntry{0x00, PartitionStart},
                             PartitionEntry{0x06, PartitionStart}, PartitionEntry{0x06, 4000}}));
  ASSERT_EQ(image.register_test_volume(), Ok);
  const FatVolume& v = image.volume();
  EXPECT_EQ(v.fat_kind, Fat16);
  // The positions are those of the same volume at sector 0 moved up by 2048, while the entry count
  // does not depend on where the volume lies.
  EXPECT_EQ(v.volume_start, PartitionStart);
  EXPECT_EQ(v.fat_start, PartitionStart + 1);
  EXPECT_EQ(v.root_start, PartitionStart + 1 + 33);
  EXPECT_EQ(v.data_start, PartitionStart + 66);
  EXPECT_EQ(v.fat_entry_count, 8128u);
}

TEST(PartitionTable, ChainWorkLandsInsideThePartition) {
  TempImage image(5);
  testing::write_volume(image, PartitionStart, fat16_4mib(), Fat16);
  image.write_sector(0, testing::partition_sector({PartitionEntry{}, PartitionEntry{},
                                                   PartitionEntry{0x06, PartitionStart}}));
  ASSERT_EQ(image.register_test_volume(), Ok);
  FatVolume& v = image.volume();
  // Starts a new chain, which gets the first free cluster of an empty volume, number 2. Its 16-bit
  // FAT entry is at byte 2 * 2 = 4.
  ASSERT_EQ(extend_chain(v, 0), 2u);
  ASSERT_EQ(sync_volume(v), Ok);
  const std::vector<std::uint8_t> fat = image.read_sector(PartitionStart + 1);
  EXPECT_EQ(load_le16(&fat[4]), 0xFFFF);
  // Sector 0 keeps its signature and sector 1 stays zero. A write that left out the partition's
  // start would have landed in sector 1, where the FAT of a volume at sector 0 begins.
  EXPECT_EQ(image.read_sector(0)[0x1FE], 0x55);
  EXPECT_EQ(load_le16(&image.read_sector(1)[4]), 0);
}

TEST(PartitionTable, Fat32InformationSectorFollowsTheBootSector) {
  TempImage image(62);
  testing::write_volume(image, PartitionStart, fat32_60mib(), Fat32);
  image.write_sector(0, testing::partition_sector({PartitionEntry{0x0C, PartitionStart}}));
  ASSERT_EQ(image.register_test_volume(), Ok);
  FatVolume& v = image.volume();
  EXPECT_EQ(v.volume_start, PartitionStart);
  EXPECT_EQ(v.fat_start, PartitionStart + 32);
  EXPECT_EQ(v.data_start, PartitionStart + 993);
  EXPECT_EQ(v.free_clusters, 121886u);
  EXPECT_EQ(v.info_state, InfoInStep);

  // The root directory already has cluster 2, so the new chain starts at 3.
  ASSERT_EQ(extend_chain(v, 0), 3u);
  ASSERT_EQ(sync_volume(v), Ok);
  const std::vector<std::uint8_t> info = image.read_sector(PartitionStart + 1);
  // The sync updates both counts: one cluster fewer than the 121886 that were free, and 3 as the
  // cluster taken last.
  EXPECT_EQ(load_le32(&info[488]), 121885u);
  EXPECT_EQ(load_le32(&info[492]), 3u);
}

struct BadTableCase {
  const char* name;
  // Entries that a case does not give are value-initialised, so short lists are filled up to four.
  std::array<PartitionEntry, 4> entries;
};
void PrintTo(const BadTableCase& c, std::ostream* out) { *out << c.name; }

class BadPartitionTable : public ::testing::TestWithParam<BadTableCase> {};

TEST_P(BadPartitionTable, IsNoFilesystem) {
  TempImage image(2);
  // A FAT volume at sector 1000 that no usable entry names.
  testing::write_volume(image, 1000, testing::fat16_boot(2048, 1, 1, 8), Fat12);
  image.write_sector(0, testing::partition_sector(GetParam().entries));
  // A second table in sector 5 that does name the volume; the case pointing there would mount if
  // tables were followed further.
  image.write_sector(5, testing::partition_sector({PartitionEntry{0x06, 1000}}));
  EXPECT_EQ(image.register_test_volume(), NoFilesystem);
  EXPECT_EQ(image.volume().refusal, MountRefusal::NoBootSector);
  EXPECT_EQ(image.volume().fat_kind, NotMounted);
}

// A 2 MiB image has sectors 0 to 4095, so 4096 is the first one past its end and, like the larger
// numbers, reads as zeros. Sector 1001 is the volume's FAT, which has no signature at its end.
INSTANTIATE_TEST_SUITE_P(
    Tables, BadPartitionTable,
    ::testing::Values(
        BadTableCase{"AllEmpty", {}},
        BadTableCase{"TypeWithoutSector", {PartitionEntry{0x06, 0}}},
        BadTableCase{"SectorWithoutType", {PartitionEntry{0x00, 1000}}},
        BadTableCase{"BeyondTheDevice",
                     {PartitionEntry{0x06, 0xFFFFFFFF}, PartitionEntry{0x06, 0xFFFFFFFE},
                      PartitionEntry{0x06, 0x80000000}, PartitionEntry{0x06, 4096}}},
        // Partition tables are not followed into a second level.
        BadTableCase{"PointsAtAnotherTable", {PartitionEntry{0x05, 5}}},
        BadTableCase{"PointsIntoTheFat", {PartitionEntry{0x06, 1001}}}),
    [](const auto& info) { return std::string(info.param.name); });

// 2048 + 0xFFFFF800 is exactly 2^32, one more than the largest 32-bit number. The image is far
// smaller than the volume claims to be, which the mount does not notice, since it reads no data
// sector.
TEST(PartitionTable, VolumeReachingPast32BitSectorsIsNoFilesystem) {
  TempImage image(2);
  // A FAT32 volume at sector 2048 that declares almost 2^32 sectors: its last clusters would
  // have sector numbers that wrap to the start of the device.
  BootFields fields = testing::fat32_boot(0xFFFFF800, 128, 1, 0x40000);
  // The image has no information sector, and the number 0 keeps the mount from looking for one.
  fields.info_sector = 0;
  image.write_sector(PartitionStart, testing::boot_sector_bytes(fields));
  image.write_sector(0, testing::partition_sector({PartitionEntry{0x0C, PartitionStart}}));
  EXPECT_EQ(image.register_test_volume(), NoFilesystem);
  EXPECT_EQ(image.volume().refusal, MountRefusal::Past32BitSectors);

  // The same volume at sector 0 stays inside 32 bits and mounts.
  image.write_sector(0, testing::boot_sector_bytes(fields));
  // At sector 0 the end is 0xFFFFF800, inside the limit, so the refusal above came from the
  // position and not from the fields.
  EXPECT_EQ(image.register_test_volume(), Ok);
  EXPECT_EQ(image.volume().refusal, MountRefusal::None);
}

// --- FAT32 information sector -----------------------------------------------------------------

struct InfoCase {
  const char* name;
  std::uint16_t info_sector;
  // Edits the information sector after it has been built with valid signatures and counts.
  std::function<void(std::vector<std::uint8_t>&)> change;
  std::uint8_t info_state;
  std::uint32_t free_clusters;
  std::uint32_t alloc_hint;
};
void PrintTo(const InfoCase& c, std::ostream* out) { *out << c.name; }

class InformationSector : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InformationSector, SetsTheAllocationBookkeeping) {
  const InfoCase& c = GetParam();
  TempImage image(60);
  BootFields fields = fat32_60mib();
  fields.info_sector = c.info_sector;
  testing::write_volume(image, 0, fields, Fat32);
  // 1000 and 77 are not the true counts of this empty volume, which has 121886 free clusters.
  // Finding them in the volume proves that they came from this sector.
  std::vector<std::uint8_t> info = testing::info_sector_bytes(1000, 77);
  c.change(info);
  image.write_sector(1, info);

  ASSERT_EQ(image.register_test_volume(), Ok);
  FatVolume& v = image.volume();
  EXPECT_EQ(v.info_state, c.info_state);
  EXPECT_EQ(v.free_clusters, c.free_clusters);
  EXPECT_EQ(v.alloc_hint, c.alloc_hint);

  // An information sector that is not in use is never written, however the counts change.
  ASSERT_NE(extend_chain(v, 0), 0u);
  ASSERT_EQ(sync_volume(v), Ok);
  // For a sector that is in use a change is expected, so the bytes are compared only in the other
  // cases.
  if (c.info_state == InfoNotInUse) {
    EXPECT_EQ(image.read_sector(1), info);
  }
}

// The signatures are at bytes 0 and 484 and in the last two bytes of the sector. Breaking one of
// them loses the counts but leaves the state at InfoInStep; a sector number other than 1 gives
// InfoNotInUse.
INSTANTIATE_TEST_SUITE_P(
    Sectors, InformationSector,
    ::testing::Values(
        InfoCase{"Valid", 1, [](auto&) {}, InfoInStep, 1000, 77},
        InfoCase{"WrongLeadSignature", 1, [](auto& s) { s[0] = 'X'; }, InfoInStep, Unknown,
                 Unknown},
        InfoCase{"WrongStructureSignature", 1, [](auto& s) { s[484] = 'X'; }, InfoInStep, Unknown,
                 Unknown},
        InfoCase{"NoBootSignature", 1, [](auto& s) { s[511] = 0; }, InfoInStep, Unknown, Unknown},
        // Counts are taken as they stand and checked where they are used.
        InfoCase{"CountsOutOfRange", 1,
                 [](auto& s) {
                   // Byte 488 holds the free count and byte 492 the hint; both values are far
                   // beyond the 121889 entries of this volume.
                   store_le32(&s[488], 0xFFFFFFF0);
                   store_le32(&s[492], 0x7FFFFFFF);
                 },
                 InfoInStep, 0xFFFFFFF0, 0x7FFFFFFF},
        InfoCase{"NumberedZero", 0, [](auto&) {}, InfoNotInUse, Unknown, Unknown},
        InfoCase{"NumberedSix", 6, [](auto&) {}, InfoNotInUse, Unknown, Unknown}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dovrel
