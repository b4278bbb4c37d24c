/*
 * Holds the formatter to sector numbers worked out by hand, both in the layouts it plans and in
 * the bytes it writes. Parameterized suites pair a device size and some choices with an expected
 * result. The writing tests format a temporary image, rebuild the system sectors from the expected
 * numbers with the helpers at the top, compare them with what the image holds and finally pass the
 * closed image to fsck. Other tests follow the order of the refusals, the state the volume is left
 * in, the sectors that must keep their contents and failed host writes, the latter in forked
 * children. FixedClock has to be alive before an image is formatted wherever the serial number is
 * compared.
 */
#include "format/volume_formatter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "fat/fat_volume.h"
#include "fat/volume_mount.h"
#include "platform/little_endian.h"
#include "tests/support/declared_programs.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FixedClock;
using testing::TempFolder;
using testing::TempImage;

// Every test formats with a fixed clock, so the serial number is known: 2023-11-14 22:13:20.
constexpr std::uint32_t EpochSerial = 0x576EB1AA;

// Expected outcome of one format, filled in by position: n sectors per cluster, r reserved
// sectors, f sectors in one FAT, c clusters. In refused cases the numbers are zeros that are not
// compared. The root directory has no field, because the tests that use this type keep the default
// of 512 entries.
struct Layout {
  FsResult result;
  std::uint8_t kind;
  std::uint32_t n, r, f, c;
};

// gtest prints failing parameters through this operator. The kind is widened to int because a
// std::uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& out, const Layout& l) {
  return out << fs_result_name(l.result) << " kind " << int(l.kind) << " n " << l.n << " R "
             << l.r << " F " << l.f << " C " << l.c;
}

bool all_zero(const Bytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The boot sector the formatter must lay down, field by field.
Bytes expected_boot_sector(const Layout& l, std::uint32_t total) {
  // Starting from zeros makes the unset fields part of the expectation: the hidden sectors at
  // 0x1C, for instance, must be 0 when no choice names them.
  Bytes b(512, 0);
  const bool fat32 = l.kind == Fat32;
  b[0] = 0xEB;
  b[1] = 0xFE;
  b[2] = 0x90;
  std::memcpy(&b[0x03], "MSDOS5.0", 8);
  store_le16(&b[0x0B], 512);
  b[0x0D] = static_cast<std::uint8_t>(l.n);
  store_le16(&b[0x0E], static_cast<std::uint16_t>(l.r));
  // One FAT and 512 root entries are the defaults, so this helper fits only volumes formatted
  // without other choices for them.
  b[0x10] = 1;
  store_le16(&b[0x11], fat32 ? 0 : 512);
  // The sector count goes into one of two fields and the other stays 0: 65535 is stored here in 16
  // bits, while 65536 leaves this field 0 and goes to the 32-bit field at 0x20.
  store_le16(&b[0x13], total < 65536 ? static_cast<std::uint16_t>(total) : 0);
  b[0x15] = 0xF8;
  store_le16(&b[0x16], fat32 ? 0 : static_cast<std::uint16_t>(l.f));
  store_le16(&b[0x18], 63);
  store_le16(&b[0x1A], 255);
  store_le32(&b[0x20], total >= 65536 ? total : 0);
  if (fat32) {
    // FAT32 keeps its FAT size here and leaves the 16-bit field at 0x16 zero. The next three
    // fields name the root directory's first cluster (2), the information sector (1) and the
    // backup boot sector (6).
    store_le32(&b[0x24], l.f);
    store_le32(&b[0x2C], 2);
    store_le16(&b[0x30], 1);
    store_le16(&b[0x32], 6);
    b[0x40] = 0x80;
    b[0x42] = 0x29;
    store_le32(&b[0x43], EpochSerial);
    // One copy fills two neighbouring fields: 11 bytes of label at 0x47 and 8 bytes of type text
    // at 0x52.
    std::memcpy(&b[0x47], "NO NAME    FAT32   ", 19);
  } else {
    b[0x24] = 0x80;
    b[0x26] = 0x29;
    store_le32(&b[0x27], EpochSerial);
    // FAT12 and FAT16 get the same type text, so this string does not tell the two apart.
    std::memcpy(&b[0x2B], "NO NAME    FAT     ", 19);
  }
  b[0x1FE] = 0x55;
  b[0x1FF] = 0xAA;
  return b;
}

// The free count is one less than the cluster count, as the root directory already occupies
// cluster 2. The 2 at 0x1EC is the hint the formatter passes along with that count.
Bytes expected_info_sector(std::uint32_t free_clusters) {
  Bytes b(512, 0);
  std::memcpy(&b[0x000], "RRaA", 4);
  std::memcpy(&b[0x1E4], "rrAa", 4);
  store_le32(&b[0x1E8], free_clusters);
  store_le32(&b[0x1EC], 2);
  b[0x1FE] = 0x55;
  b[0x1FF] = 0xAA;
  return b;
}

// The lead covers the reserved entries 0 and 1, whose size depends on the type: two 12-bit entries
// fill three bytes, so FAT12's fourth byte stays 0, while two 16-bit entries fill four. FAT32 adds
// a third entry, 0x0FFFFFFF, which ends the chain of the root directory in cluster 2.
Bytes expected_first_fat_sector(std::uint8_t kind) {
  Bytes b(512, 0);
  const Bytes lead = kind == Fat12   ? Bytes{0xF8, 0xFF, 0xFF, 0x00}
                     : kind == Fat16 ? Bytes{0xF8, 0xFF, 0xFF, 0xFF}
                                     : Bytes{0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0x0F};
  std::copy(lead.begin(), lead.end(), b.begin());
  return b;
}

// Checks every sector the formatter writes for layout `l` on a device of `total` sectors.
void expect_volume_laid_down(TempImage& image, const Layout& l, std::uint32_t total) {
  // Works for one FAT, 512 root entries and no alignment, on an image that was blank before the
  // format. Large areas are sampled at their edges instead of being read whole.
  const bool fat32 = l.kind == Fat32;
  EXPECT_EQ(image.read_sector(0), expected_boot_sector(l, total)) << "boot sector";
  if (fat32) {
    EXPECT_EQ(image.read_sector(6), image.read_sector(0)) << "backup boot sector";
    EXPECT_EQ(image.read_sector(1), expected_info_sector(l.c - 1)) << "information sector";
    EXPECT_EQ(image.read_sector(7), expected_info_sector(l.c - 1)) << "backup information";
    // The formatter does not write these sectors; they read as zeros because the image began that
    // way. With 32 reserved sectors the last one sampled is 31.
    for (const std::uint32_t s : {2u, 3u, 4u, 5u, 8u, l.r - 1}) {
      EXPECT_TRUE(all_zero(image.read_sector(s))) << "reserved sector " << s;
    }
  }
  EXPECT_EQ(image.read_sector(l.r), expected_first_fat_sector(l.kind)) << "first FAT sector";
  // Samples the second, middle and last sector of the FAT. With f = 1 the second sample is already
  // the first sector of the root directory, which must be zero as well.
  for (const std::uint32_t s : {l.r + 1, l.r + l.f / 2, l.r + l.f - 1}) {
    // A FAT of one sector puts the middle and last samples on l.r itself, which holds the media
    // byte and is not zero.
    if (s > l.r) {
      EXPECT_TRUE(all_zero(image.read_sector(s))) << "FAT sector " << s;
    }
  }
  // The root directory of FAT32 is one cluster, so n sectors; on FAT12/16 it is 512 entries at 16
  // to a sector, 32 sectors.
  const std::uint32_t root_sectors = fat32 ? l.n : 32;
  // With a single FAT the root directory follows at once. On FAT32 that is also the start of the
  // data area, because cluster 2 comes first there.
  const std::uint32_t root = l.r + l.f;
  EXPECT_TRUE(all_zero(image.read_sector(root))) << "first root sector";
  EXPECT_TRUE(all_zero(image.read_sector(root + root_sectors - 1))) << "last root sector";
  // For 8192 sectors with 512-byte clusters the root directory starts at 1 + 33 = 34 and ends at
  // 34 + 32 - 1 = 65, so 65 must be the highest sector.
  EXPECT_EQ(image.device().highest_sector(), root + root_sectors - 1)
      << "the formatter writes nothing past the root directory";
}

// Closes the image before fsck opens the file by its path, so this has to be a test's last use of
// the image. The report is printed when fsck returns anything but 0.
void expect_fsck_clean(TempImage& image) {
  const std::string path = image.path();
  image.close();
  TempFolder scratch;
  std::string report;
  EXPECT_EQ(testing::fsck_image(path, scratch.file("padded.img"), report), 0) << report;
}

// --- Layout choice -------------------------------------------------------------------------

struct FormatCase {
  std::uint32_t total;
  std::uint32_t cluster_bytes;
  Layout layout;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
  return out << "T=" << c.total << " cluster_bytes=" << c.cluster_bytes << " -> " << c.layout;
}

class FormatLayoutTest : public ::testing::TestWithParam<FormatCase> {};

// Runs each case through both the planner and the writer, so that the two cannot drift apart: the
// numbers that the plan must give are also the ones the sectors are compared with.
TEST_P(FormatLayoutTest, ChoosesTheLayoutAndLaysItDown) {
  const FormatCase& c = GetParam();
  FixedClock clock;
  TempImage image(TempImage::Sectors{c.total});
  ASSERT_EQ(image.format(c.cluster_bytes), c.layout.result);

  if (c.layout.result != Ok) {
    // All decisions come before the first write.
    EXPECT_TRUE(all_zero(image.read_sector(0)));
    // A highest sector of 0 would not tell a write to sector 0 from no write at all, which is why
    // the contents of sector 0 are checked too.
    EXPECT_EQ(image.device().highest_sector(), 0u);
    return;
  }
  // This overload plans with an alignment of 1, while format_volume takes over an erase block the
  // device names. The comparison therefore relies on the test device not leading to a larger
  // alignment.
  const FormatLayout plan = plan_volume_layout(c.total, c.cluster_bytes);
  EXPECT_EQ(plan.result, Ok);
  EXPECT_EQ(plan.fat_kind, c.layout.kind);
  EXPECT_EQ(plan.cluster_sectors, c.layout.n);
  EXPECT_EQ(plan.reserved_sectors, c.layout.r);
  EXPECT_EQ(plan.fat_sectors, c.layout.f);
  EXPECT_EQ(plan.clusters, c.layout.c);
  expect_volume_laid_down(image, c.layout, c.total);
  expect_fsck_clean(image);
}

// The cluster count is what the system area leaves, divided by n and rounded down: 128 sectors
// give 128 - 1 - 1 - 32 = 94, and 8192 sectors with n = 128 give 8158 / 128 = 63. For 2097152
// sectors with n = 32, FAT16 comes to 65526 clusters, so the planner turns to FAT32, whose larger
// FAT and 32 reserved sectors leave 65518. As the cluster size is fixed, it cannot be halved and
// the format is aborted.
INSTANTIATE_TEST_SUITE_P(
    Formatter, FormatLayoutTest,
    ::testing::Values(
        FormatCase{127, 0, {FormatAborted, 0, 0, 0, 0, 0}},
        FormatCase{127, 512, {FormatAborted, 0, 0, 0, 0, 0}},
        FormatCase{128, 0, {Ok, Fat12, 1, 1, 1, 94}},
        FormatCase{128, 512, {Ok, Fat12, 1, 1, 1, 94}},
        FormatCase{2048, 512, {Ok, Fat12, 1, 1, 7, 2008}},
        // The estimate makes it a FAT16 pass, C = 4046 is too few and the size is fixed: the
        // same sectors are laid out as FAT12 (13 FAT sectors, mkfs.fat's choice too).
        FormatCase{4096, 512, {Ok, Fat12, 1, 1, 13, 4050}},
        FormatCase{4100, 512, {Ok, Fat12, 1, 1, 13, 4054}},
        FormatCase{8190, 1024, {Ok, Fat12, 2, 1, 13, 4072}},
        // Automatic: the same FAT16 pass doubles the cluster and turns FAT12.
        FormatCase{4096, 0, {Ok, Fat12, 2, 1, 7, 2028}},
        FormatCase{8192, 512, {Ok, Fat16, 1, 1, 33, 8126}},
        FormatCase{65535, 512, {Ok, Fat16, 1, 1, 257, 65245}},
        FormatCase{65536, 512, {Ok, Fat16, 1, 1, 257, 65246}},
        // Too many clusters for FAT16: FAT32 with the same cluster size.
        FormatCase{122880, 512, {Ok, Fat32, 1, 32, 961, 121887}},
        FormatCase{204800, 1024, {Ok, Fat32, 2, 32, 801, 101983}},
        // FAT16 has one cluster too many, FAT32 too few.
        FormatCase{2097152, 16384, {FormatAborted, 0, 0, 0, 0, 0}},
        FormatCase{6144, 0, {Ok, Fat12, 2, 1, 10, 3050}},
        FormatCase{20480, 0, {Ok, Fat16, 4, 1, 21, 5106}},
        // n = 32 overflows FAT16 by one cluster; the automatic choice doubles to 64.
        FormatCase{2097151, 0, {Ok, Fat16, 64, 1, 129, 32765}},
        // The largest cluster accepted: 128 sectors.
        FormatCase{8192, 65536, {Ok, Fat12, 128, 1, 1, 63}}));

struct PlanCase {
  std::uint32_t total;
  std::uint32_t cluster_bytes;
  Layout layout;
};

std::ostream& operator<<(std::ostream& out, const PlanCase& c) {
  return out << "T=" << c.total << " cluster_bytes=" << c.cluster_bytes << " -> " << c.layout;
}

class PlanLayoutTest : public ::testing::TestWithParam<PlanCase> {};

// Sizes whose images would be too large to write in a unit test: only the plan.
TEST_P(PlanLayoutTest, PlansWithoutWriting) {
  // No image is created here, so sizes of many gigabytes cost nothing. The root directory's size
  // is compared as well, which the writing tests see only through the sectors.
  const PlanCase& c = GetParam();
  const FormatLayout plan = plan_volume_layout(c.total, c.cluster_bytes);
  ASSERT_EQ(plan.result, c.layout.result);
  EXPECT_EQ(plan.fat_kind, c.layout.kind);
  EXPECT_EQ(plan.cluster_sectors, c.layout.n);
  EXPECT_EQ(plan.reserved_sectors, c.layout.r);
  EXPECT_EQ(plan.fat_sectors, c.layout.f);
  // FAT32 has no separate root area, hence 0, although the formatter still zeroes one cluster for
  // the root directory.
  EXPECT_EQ(plan.root_sectors, c.layout.kind == Fat32 ? 0u : 32u);
  EXPECT_EQ(plan.clusters, c.layout.c);
}

// In the automatic case 81920000 / 4096 = 20000 passes all six FAT16 steps, giving n = 2^6 = 64.
// After the change to FAT32, n is computed anew from 81920000 / 131072 = 625, which also passes
// all six steps and gives 64 again. The count is then (81920000 - 32 - 10001) / 64 = 1279843.
INSTANTIATE_TEST_SUITE_P(
    Formatter, PlanLayoutTest,
    ::testing::Values(
        // 40000 MiB automatic: the FAT16 pass with n = 64 overflows, FAT32 keeps n = 64.
        PlanCase{81920000, 0, {Ok, Fat32, 64, 32, 10001, 1279843}},
        // The front end's larger worked sizes with their cluster sizes.
        PlanCase{4014u * 2048, 4096, {Ok, Fat32, 8, 32, 8029, 1026576}},
        PlanCase{8028u * 2048, 4096, {Ok, Fat32, 8, 32, 16057, 2053156}},
        PlanCase{16056u * 2048, 8192, {Ok, Fat32, 16, 32, 16057, 2054162}},
        PlanCase{32112u * 2048, 16384, {Ok, Fat32, 32, 32, 16057, 2054665}}));

// --- Byte for byte, for the sizes the front end produces -----------------------------------

struct WorkedCase {
  const char* what;
  // Size of the formatted image in MiB, not of the target in the case's name; at 2048 sectors per
  // MiB, 3 stands for 6144 sectors.
  std::uint32_t usable_mib;
  std::uint32_t cluster_bytes;
  Layout layout;
};

std::ostream& operator<<(std::ostream& out, const WorkedCase& c) { return out << c.what; }

class WorkedSizeTest : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedSizeTest, EverySystemSectorIsExact) {
  const WorkedCase& c = GetParam();
  FixedClock clock;
  // A plain number given to TempImage counts MiB; sizes in sectors go through TempImage::Sectors.
  TempImage image(c.usable_mib);
  ASSERT_EQ(image.format(c.cluster_bytes), c.layout.result) << c.what;
  expect_volume_laid_down(image, c.layout, c.usable_mib * 2048);
  expect_fsck_clean(image);
}

// The 3 MiB image has 6144 - 1 - 25 - 32 = 6086 clusters. The 62 MiB one has 126976 sectors, too
// many 512-byte clusters for FAT16, and since the cluster size is given the planner changes to
// FAT32: 126976 - 32 - 993 = 125951.
INSTANTIATE_TEST_SUITE_P(
    Formatter, WorkedSizeTest,
    ::testing::Values(WorkedCase{"4 MiB target", 3, 512, {Ok, Fat16, 1, 1, 25, 6086}},
                      WorkedCase{"64 MiB target", 62, 512, {Ok, Fat32, 1, 32, 993, 125951}},
                      WorkedCase{"128 MiB target", 125, 1024, {Ok, Fat32, 2, 32, 1001, 127483}},
                      WorkedCase{"256 MiB target", 250, 2048, {Ok, Fat32, 4, 32, 1001, 127741}},
                      WorkedCase{"512 MiB target", 501, 4096,
                                 {Ok, Fat32, 8, 32, 1003, 128126}}));

// Two boot sectors spelled out byte by byte, independent of the field helper above.
TEST(FormatterBootSector, Fat16OfA4MibTargetVerbatim) {
  FixedClock clock;
  TempImage image(3);
  ASSERT_EQ(image.format(512), Ok);
  // These 62 bytes reach up to 0x3E, the end of the type text. Numbers are little-endian: 0x00,
  // 0x18 is 6144 total sectors, 0x19, 0x00 is 25 FAT sectors, and 0xAA, 0xB1, 0x6E, 0x57 is
  // EpochSerial.
  const Bytes head = {
      0xEB, 0xFE, 0x90, 'M',  'S',  'D',  'O',  'S',  '5',  '.',  '0',  0x00, 0x02,
      0x01, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x18, 0xF8, 0x19, 0x00, 0x3F, 0x00,
      0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x29,
      0xAA, 0xB1, 0x6E, 0x57, 'N',  'O',  ' ',  'N',  'A',  'M',  'E',  ' ',  ' ',
      ' ',  ' ',  'F',  'A',  'T',  ' ',  ' ',  ' ',  ' ',  ' '};
  const Bytes boot = image.read_sector(0);
  EXPECT_EQ(Bytes(boot.begin(), boot.begin() + head.size()), head);
  EXPECT_TRUE(all_zero(Bytes(boot.begin() + head.size(), boot.begin() + 0x1FE)));
  EXPECT_EQ(boot[0x1FE], 0x55);
  EXPECT_EQ(boot[0x1FF], 0xAA);
}

TEST(FormatterBootSector, Fat32OfA64MibTargetVerbatim) {
  FixedClock clock;
  TempImage image(62);
  ASSERT_EQ(image.format(512), Ok);
  // The FAT32 fields run to 0x5A, 90 bytes. 0x0001F000 is the 126976 total sectors, now in the
  // 32-bit field, and 0x000003E1 the 993 FAT sectors.
  const Bytes head = {
      0xEB, 0xFE, 0x90, 'M',  'S',  'D',  'O',  'S',  '5',  '.',  '0',  0x00, 0x02, 0x01,
      0x20, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x01, 0x00, 0xE1, 0x03, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x29, 0xAA, 0xB1, 0x6E,
      0x57, 'N',  'O',  ' ',  'N',  'A',  'M',  'E',  ' ',  ' ',  ' ',  ' ',  'F',  'A',
      'T',  '3',  '2',  ' ',  ' ',  ' '};
  const Bytes boot = image.read_sector(0);
  EXPECT_EQ(Bytes(boot.begin(), boot.begin() + head.size()), head);
  EXPECT_TRUE(all_zero(Bytes(boot.begin() + head.size(), boot.begin() + 0x1FE)));
  EXPECT_EQ(boot[0x1FE], 0x55);
  EXPECT_EQ(boot[0x1FF], 0xAA);

  // 125951 clusters, one of them the root directory: 125950 = 0x0001EBFE free.
  const Bytes info = image.read_sector(1);
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 4), (Bytes{0x52, 0x52, 0x61, 0x41}));
  // Twelve bytes in one comparison: the second signature, the free count and the next-free hint of
  // 2.
  EXPECT_EQ(Bytes(info.begin() + 0x1E4, info.begin() + 0x1F0),
            (Bytes{0x72, 0x72, 0x41, 0x61, 0xFE, 0xEB, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00}));
}

// The time is changed after the image exists and just before the format, so a stamp taken any
// earlier would fail here.
TEST(FormatterBootSector, SerialNumberIsTheClockAtFormatTime) {
  FixedClock clock;
  TempImage image(3);
  ::setenv("SOURCE_DATE_EPOCH", "315532800", 1);  // 1980-01-01 00:00:00
  ASSERT_EQ(image.format(512), Ok);
  // The FAT date is in the high half and the time in the low half. 1980-01-01 is year 0, month 1,
  // day 1: (0 << 9) | (1 << 5) | 1 = 0x21, and midnight is 0.
  EXPECT_EQ(load_le32(&image.read_sector(0)[0x27]), 0x00210000u);
}

// --- Cluster size checks -------------------------------------------------------------------

struct ParameterCase {
  std::uint32_t cluster_bytes;
  FsResult without_device;  // reveals whether the sector-count query came first
  FsResult on_device;       // on 8192 sectors
};

std::ostream& operator<<(std::ostream& out, const ParameterCase& c) {
  return out << "cluster_bytes=" << c.cluster_bytes;
}

class ClusterParameterTest : public ::testing::TestWithParam<ParameterCase> {};

// Formats twice, once without a device and once on 8192 sectors. A size refused by the first check
// gives InvalidParameter both times; one that passes it reaches the missing device and gives
// DiskError there.
TEST_P(ClusterParameterTest, RefusedAtTheRightStep) {
  const ParameterCase& c = GetParam();
  FatVolume unbound;
  EXPECT_EQ(format_volume(unbound, c.cluster_bytes), c.without_device);

  TempImage image(4);
  EXPECT_EQ(image.format(c.cluster_bytes), c.on_device);
  if (c.on_device != Ok) {
    EXPECT_TRUE(all_zero(image.read_sector(0)));
    EXPECT_EQ(image.device().highest_sector(), 0u);
  }
}

// 131072 is a power of two below 16 MiB, so only the later limit of 128 sectors per cluster stops
// it: 131072 / 512 = 256. 65536 gives exactly 128 and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Formatter, ClusterParameterTest,
    ::testing::Values(
        // Refused before any query of the sector count.
        ParameterCase{256, InvalidParameter, InvalidParameter},
        ParameterCase{1, InvalidParameter, InvalidParameter},
        ParameterCase{511, InvalidParameter, InvalidParameter},
        ParameterCase{3000, InvalidParameter, InvalidParameter},
        ParameterCase{1536, InvalidParameter, InvalidParameter},
        ParameterCase{33554432, InvalidParameter, InvalidParameter},
        // Powers of two up to 16 MiB pass the first check and are refused only after the query.
        ParameterCase{131072, DiskError, InvalidParameter},
        ParameterCase{16777216, DiskError, InvalidParameter},
        // Acceptable sizes: without a device the query fails.
        ParameterCase{0, DiskError, Ok}, ParameterCase{512, DiskError, Ok},
        ParameterCase{65536, DiskError, Ok}));

// Both conditions for a refusal hold, 127 < 128 sectors and 256 > 128 sectors per cluster. The
// result shows that the device's size is tested first.
TEST(Formatter, TooSmallDeviceIsReportedBeforeAnOversizedCluster) {
  TempImage image(TempImage::Sectors{127});
  EXPECT_EQ(image.format(131072), FormatAborted);
}

// The sector count is answered with 0, which is a device too small and not a failed query, so the
// result is FormatAborted and not DiskError.
TEST(Formatter, DeviceWithoutSectorsAborts) {
  TempImage image(0u);
  EXPECT_EQ(image.format(0), FormatAborted);
  EXPECT_EQ(image.device().highest_sector(), 0u);
}

// --- Effects beyond the system area --------------------------------------------------------

struct UnmountCase {
  std::uint32_t total;
  std::uint32_t cluster_bytes;
  FsResult result;
};

std::ostream& operator<<(std::ostream& out, const UnmountCase& c) {
  return out << "T=" << c.total << " cluster_bytes=" << c.cluster_bytes;
}

class FormatUnmountTest : public ::testing::TestWithParam<UnmountCase> {};

TEST_P(FormatUnmountTest, BoundVolumeIsLeftNotMounted) {
  TempImage image(TempImage::Sectors{GetParam().total});
  image.register_test_volume();
  // Set by hand so that the reset can be seen; a volume that was not mounted to begin with would
  // pass the last check without it.
  image.volume().fat_kind = Fat16;  // as after a mount
  EXPECT_EQ(format_volume(image.volume(), GetParam().cluster_bytes), GetParam().result);
  // The kind is cleared before the choices are checked, so refused formats unmount the volume as
  // well.
  EXPECT_EQ(image.volume().fat_kind, NotMounted);
}

// The cases leave format_volume at different points: after success, at the first parameter check,
// at the limit of 128 sectors per cluster, with the planner's refusal and at the smallest device
// size.
INSTANTIATE_TEST_SUITE_P(Formatter, FormatUnmountTest,
                         ::testing::Values(UnmountCase{8192, 512, Ok},
                                           UnmountCase{8192, 256, InvalidParameter},
                                           UnmountCase{8192, 131072, InvalidParameter},
                                           UnmountCase{2097152, 16384, FormatAborted},
                                           UnmountCase{127, 0, FormatAborted}));

TEST(Formatter, VolumeNeverMountedIsFine) {
  TempImage image(4);
  FatVolume volume;
  volume.device = &image.device();
  EXPECT_EQ(format_volume(volume, 512), Ok);
  EXPECT_EQ(volume.fat_kind, NotMounted);
}

TEST(Formatter, Fat16DataAreaIsLeftAsTheDeviceHoldsIt) {
  TempImage image(TempImage::Sectors{8192});  // FAT16: FAT 1..33, root 34..65, data from 66
  const Bytes pattern(512, 0xAB);
  // 33 and 65 are the last sectors of the FAT and the root directory, 66 and 8191 the first and
  // last behind them. Filling them beforehand proves that the zeros are really written and that
  // the writing stops at 65.
  for (const std::uint32_t s : {33u, 65u, 66u, 8191u}) image.write_sector(s, pattern);
  ASSERT_EQ(image.format(512), Ok);
  EXPECT_TRUE(all_zero(image.read_sector(33)));
  EXPECT_TRUE(all_zero(image.read_sector(65)));
  EXPECT_EQ(image.read_sector(66), pattern);
  EXPECT_EQ(image.read_sector(8191), pattern);
}

TEST(Formatter, Fat32UnwrittenSectorsAreLeftAsTheDeviceHoldsThem) {
  TempImage image(TempImage::Sectors{122880});  // FAT32 n=1: FAT 32..992, root cluster 993
  const Bytes pattern(512, 0xCD);
  // 992 is the last FAT sector and 993 the root directory's single sector, both of which must be
  // cleared. The others are reserved sectors the formatter passes over, and 994, the first sector
  // after the root cluster.
  for (const std::uint32_t s : {2u, 5u, 8u, 31u, 992u, 993u, 994u}) image.write_sector(s, pattern);
  ASSERT_EQ(image.format(512), Ok);
  for (const std::uint32_t s : {2u, 5u, 8u, 31u, 994u}) {
    EXPECT_EQ(image.read_sector(s), pattern) << "sector " << s;
  }
  EXPECT_TRUE(all_zero(image.read_sector(992)));
  EXPECT_TRUE(all_zero(image.read_sector(993)));
}

// --- Write failures ------------------------------------------------------------------------

struct WriteFailureCase {
  const char* what;
  std::uint32_t total;
  std::uint32_t cluster_bytes;
  std::uint32_t limit_sectors;  // writes at or past this sector fail
  FsResult result;
  std::size_t warnings;         // host errors reported on the way
};

std::ostream& operator<<(std::ostream& out, const WriteFailureCase& c) {
  return out << c.what;
}

class FormatWriteFailureTest : public ::testing::TestWithParam<WriteFailureCase> {};

// Host write errors are provoked with a file-size limit in a child process (SIGXFSZ ignored, so
// a write past the limit fails with EFBIG). The file is sized before the limit is set.
TEST_P(FormatWriteFailureTest, StopsAtTheFirstFailedWrite) {
  const WriteFailureCase& c = GetParam();
  TempImage image(TempImage::Sectors{c.total});
  // The limit is set in the child alone, because lowering the hard limit could not be undone in
  // the test process. Both processes use the same image file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t bytes = rlim_t{c.limit_sectors} * 512;
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    std::size_t warnings = 0;
    // Counted in the child, whose memory the parent does not see; a wrong count comes back as exit
    // status 101.
    image.device().warning_sink = [&warnings](const std::string&) { ++warnings; };
    const FsResult result = image.format(c.cluster_bytes);
    if (warnings != c.warnings) ::_exit(101);
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that died from a signal has no exit status to read, so this comes before the status is
  // taken apart. 100 and 101 are kept for the child's own failures; other values are the FsResult.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 100) << "the limit could not be set";
  ASSERT_NE(WEXITSTATUS(status), 101) << "wrong number of reported host errors";
  EXPECT_EQ(WEXITSTATUS(status), c.result) << c.what;
}

// With 8192 sectors the FAT is 1 to 33 and the root directory 34 to 65, so a limit of 10 cuts the
// run of FAT zeros, 40 the root's, and 66 lets everything through. On FAT32 a limit of 1 admits
// only the boot sector: sectors 6, 7 and 1 fail and the format goes on, then the FAT at 32 fails
// and ends it, four reports in all. A limit of 33 still admits the first FAT sector.
INSTANTIATE_TEST_SUITE_P(
    Formatter, FormatWriteFailureTest,
    ::testing::Values(
        WriteFailureCase{"boot sector", 8192, 512, 0, DiskError, 1},
        WriteFailureCase{"tenth FAT sector", 8192, 512, 10, DiskError, 1},
        WriteFailureCase{"a root directory sector", 8192, 512, 40, DiskError, 1},
        WriteFailureCase{"everything fits", 8192, 512, 66, Ok, 0},
        // FAT32 writes 0, 6, 7, 1: the failures of 6, 7 and 1 do not stop it; the FAT's does.
        WriteFailureCase{"FAT32 backups and FAT", 122880, 512, 1, DiskError, 4},
        WriteFailureCase{"FAT32 second FAT sector", 122880, 512, 33, DiskError, 1},
        WriteFailureCase{"FAT32 root cluster", 122880, 512, 993, DiskError, 1},
        WriteFailureCase{"FAT32 everything fits", 122880, 512, 994, Ok, 0}));

TEST(Formatter, Fat32InformationSectorIsWrittenAfterItsBackupsFailed) {
  TempImage image(TempImage::Sectors{122880});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{6 * 512, 6 * 512};  // sector 1 fits, 6 and 7 do not
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    // The failures are expected here, so their reports are dropped.
    image.device().warning_sink = [](const std::string&) {};
    ::_exit(image.format(512));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), DiskError);  // the FAT at sector 32 is past the limit
  // The signature "RRaA" read as a little-endian number.
  EXPECT_EQ(load_le32(&image.read_sector(1)[0]), 0x41615252u);
  // 121887 clusters less the one of the root directory.
  EXPECT_EQ(load_le32(&image.read_sector(1)[0x1E8]), 121886u);
  EXPECT_EQ(image.read_sector(0)[0x1FE], 0x55);
  EXPECT_TRUE(all_zero(image.read_sector(6)));
  EXPECT_TRUE(all_zero(image.read_sector(7)));
}

// --- Choices ------------------------------------------------------------------------------

struct ChoiceCase {
  const char* name;
  std::uint32_t total;
  FormatChoices choices;
  FatKind kind;             // the type that comes out
  std::uint32_t n;          // its cluster size in sectors
  // Count expected in the boot sector, after rounding up to whole sectors and after any sector the
  // alignment adds; 0 for FAT32.
  std::uint32_t root_entries;
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) { return out << c.name; }

class FormatChoicesTest : public ::testing::TestWithParam<ChoiceCase> {};

// Each volume mounts with the geometry asked for, its FATs alike, and fsck.fat finds nothing
// wrong with it.
TEST_P(FormatChoicesTest, VolumeHasTheGeometryAskedFor) {
  const ChoiceCase& c = GetParam();
  FixedClock clock;
  TempImage image(TempImage::Sectors{c.total});
  ASSERT_EQ(image.format(c.choices), Ok);
  const FormatLayout plan = plan_volume_layout(c.total, c.choices);
  ASSERT_EQ(plan.result, Ok);

  const Bytes boot = image.read_sector(0);
  EXPECT_EQ(boot[0x10], c.choices.fat_copies);
  EXPECT_EQ(load_le16(&boot[0x11]), c.kind == Fat32 ? 0 : c.root_entries);
  EXPECT_EQ(load_le32(&boot[0x1C]), c.choices.hidden_sectors);
  // The serial number follows the drive number and signature bytes, which FAT32 keeps further
  // back, behind its additional fields.
  const std::size_t serial_at = c.kind == Fat32 ? 0x43 : 0x27;
  EXPECT_EQ(load_le32(&boot[serial_at]), c.choices.serial.value_or(EpochSerial));

  // The format left the volume not mounted, so the geometry compared below is read back from the
  // written sectors and not carried over from the planner.
  ASSERT_EQ(register_volume(image.volume(), &image.device()), Ok);
  const FatVolume& volume = image.volume();
  EXPECT_EQ(volume.fat_kind, c.kind);
  EXPECT_EQ(volume.cluster_sectors, c.n);
  EXPECT_EQ(volume.fat_copies, c.choices.fat_copies);
  EXPECT_EQ(volume.fat_sectors, plan.fat_sectors);
  // An alignment of 0 means none; raising it to 1 keeps the remainders below from dividing by
  // zero.
  const std::uint32_t align = std::max<std::uint32_t>(c.choices.align_sectors, 1);
  EXPECT_EQ(volume.fat_start % align, 0u) << "FAT area at " << volume.fat_start;
  EXPECT_EQ(volume.data_start % align, 0u) << "data area at " << volume.data_start;
  for (std::uint32_t copy = 1; copy < c.choices.fat_copies; ++copy) {
    // The first sector holds the reserved entries and the last shows that a copy is complete to
    // its end. With one FAT the outer loop does not run.
    for (const std::uint32_t at : {0u, volume.fat_sectors - 1}) {
      EXPECT_EQ(image.read_sector(volume.fat_start + copy * volume.fat_sectors + at),
                image.read_sector(volume.fat_start + at))
          << "FAT " << copy << " sector " << at;
    }
  }
  if (testing::readers_run_here()) expect_fsck_clean(image);
}

FormatChoices choices(std::uint32_t cluster_bytes, FatKind kind, std::uint8_t copies = 1,
                      std::uint32_t root_entries = 0, std::uint32_t align = 0) {
  FormatChoices made;
  made.cluster_bytes = cluster_bytes;
  made.fat_kind = kind;
  made.fat_copies = copies;
  made.root_entries = root_entries;
  made.align_sectors = align;
  return made;
}

FormatChoices with_identity(FormatChoices made, std::uint32_t serial, std::uint32_t hidden) {
  made.serial = serial;
  made.hidden_sectors = hidden;
  return made;
}

// In aligned_two_fats_odd_root, 256 reserved sectors, two FATs of 28 and one root sector make 313.
// Padding to 512 takes 199, which two FATs cannot share, so the root grows to 2 sectors (32
// entries) and each FAT to 28 + 99 = 127: 256 + 254 + 2 = 512. In root_of_one_sector, n = 2 leaves
// (8192 - 1 - 17 - 1) / 2 = 4086 clusters, enough for FAT16; the seven root sectors of
// root_rounded_up leave 4083, so the cluster doubles and FAT12 results.
INSTANTIATE_TEST_SUITE_P(
    Formatter, FormatChoicesTest,
    ::testing::Values(
        ChoiceCase{"two_fats_fat12", 8192, choices(0, NotMounted, 2), Fat12, 4, 512},
        ChoiceCase{"two_fats_fat16", 32768, choices(0, NotMounted, 2), Fat16, 4, 512},
        ChoiceCase{"two_fats_fat32", 131072, choices(0, Fat32, 2), Fat32, 1, 0},
        ChoiceCase{"cluster_size_chosen", 65536, choices(4096, NotMounted), Fat16, 8, 512},
        // A root of one sector leaves the 4 MiB volume enough clusters for FAT16.
        ChoiceCase{"root_of_one_sector", 8192, choices(0, NotMounted, 1, 16), Fat16, 2, 16},
        ChoiceCase{"root_rounded_up", 8192, choices(0, NotMounted, 1, 100), Fat12, 4, 112},
        // A type asked for without a cluster size: the size moves until the type holds the count.
        ChoiceCase{"fat16_of_4mib", 8192, choices(0, Fat16), Fat16, 1, 512},
        ChoiceCase{"fat12_of_64mib", 131072, choices(0, Fat12), Fat12, 64, 512},
        ChoiceCase{"fat32_of_64mib", 131072, choices(0, Fat32), Fat32, 1, 0},
        ChoiceCase{"fat16_of_2gib", 4194304, choices(0, Fat16), Fat16, 128, 512},
        ChoiceCase{"fat32_chosen_with_its_cluster", 1048576, choices(4096, Fat32), Fat32, 8, 0},
        // 128 KiB erase blocks: both the FAT area and the data area start on one.
        ChoiceCase{"aligned_fat12", 8192, choices(0, NotMounted, 1, 0, 256), Fat12, 4, 512},
        ChoiceCase{"aligned_fat16_two_fats", 100000, choices(0, NotMounted, 2, 0, 256), Fat16, 8, 512},
        // Two FATs whose padding would be odd: the root directory takes the odd sector.
        ChoiceCase{"aligned_two_fats_odd_root", 14000, choices(0, NotMounted, 2, 16, 256), Fat16, 2, 32},
        ChoiceCase{"aligned_fat32_two_fats", 200000, choices(0, Fat32, 2, 0, 256), Fat32, 2, 0},
        ChoiceCase{"serial_and_hidden_sectors", 8192,
                   with_identity(choices(0, NotMounted), 0x1A2B3C4D, 2048), Fat12, 4, 512}),
    [](const auto& info) { return std::string(info.param.name); });

// A type that cannot hold the volume with the cluster size asked for is refused before anything
// is written, with the cluster count the size gives for the message.
TEST(Formatter, TypeThatCannotHoldTheVolumeIsRefusedWithItsClusterCount) {
  struct Case {
    std::uint32_t total;
    FormatChoices choices;
    std::uint32_t n;
    std::uint32_t clusters;
  };
  // The first and third cases have a fixed cluster size and so a single try; the third gives
  // (131072 - 1 - 5 - 32) / 128 = 1023. The second starts at n = 1 already and cannot be halved,
  // so its count is 8192 - 32 - 65 = 8095.
  const Case cases[] = {
      {131072, choices(512, Fat12), 1, 130654},    // 64 MiB of 512-byte clusters
      {8192, choices(0, Fat32), 1, 8095},          // 4 MiB: too few for FAT32 at any size
      {131072, choices(65536, Fat16), 128, 1023},  // 64 KiB clusters leave too few
  };
  for (const Case& c : cases) {
    const FormatLayout plan = plan_volume_layout(c.total, c.choices);
    EXPECT_EQ(plan.result, InvalidParameter);
    EXPECT_EQ(plan.fat_kind, c.choices.fat_kind);
    EXPECT_EQ(plan.cluster_sectors, c.n);
    EXPECT_EQ(plan.clusters, c.clusters) << c.total;
    TempImage image(TempImage::Sectors{c.total});
    EXPECT_EQ(image.format(c.choices), InvalidParameter);
    EXPECT_EQ(image.device().highest_sector(), 0u);
    EXPECT_TRUE(all_zero(image.read_sector(0)));
  }
}

TEST(Formatter, ChoicesOutOfRangeAreInvalid) {
  // The values lie just outside the rules: no FAT and three FATs, one root entry above 65520, an
  // alignment of 384 that is not a power of two, and 65536, which is one but exceeds 32768.
  for (const FormatChoices& bad : {choices(0, NotMounted, 0), choices(0, NotMounted, 3),
                                   choices(0, NotMounted, 1, 65521),
                                   choices(0, NotMounted, 1, 0, 384),
                                   choices(0, NotMounted, 1, 0, 65536)}) {
    TempImage image(TempImage::Sectors{8192});
    EXPECT_EQ(image.format(bad), InvalidParameter);
    EXPECT_EQ(image.device().highest_sector(), 0u);
  }
}

// Left at their defaults, the choices lay down exactly what the cluster size alone does.
TEST(Formatter, DefaultChoicesChangeNoByte) {
  for (const std::uint32_t total : {8192u, 65536u, 131072u}) {
    // Both images are formatted under one fixed clock; otherwise their serial numbers could differ
    // and the byte comparison would fail.
    FixedClock clock;
    TempImage plain(TempImage::Sectors{total});
    TempImage chosen(TempImage::Sectors{total});
    ASSERT_EQ(plain.format(0), Ok);
    ASSERT_EQ(chosen.format(FormatChoices{}), Ok);
    // The files are read through the host by path, so both images are closed first.
    plain.close();
    chosen.close();
    EXPECT_EQ(testing::read_host_bytes(plain.path()), testing::read_host_bytes(chosen.path())) << total;
  }
}

}  // namespace
}  // namespace dovrel
