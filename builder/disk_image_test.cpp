#include "builder/disk_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "device/sector_store.h"
#include "fat/boot_sector_layout.h"
#include "fat/directory.h"
#include "fat/fat_file.h"
#include "fat/partition_table.h"
#include "fat/volume_mount.h"
#include "format/volume_formatter.h"
#include "platform/little_endian.h"
#include "readback/image_extract.h"
#include "readback/image_list.h"
#include "readback/image_verify.h"
#include "tests/support/declared_programs.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TempFolder;

constexpr std::uint32_t Serial = 0x2468ACE0;
constexpr std::uint32_t Start = DefaultPartitionStartSectors;

Bytes read_disk_file(const std::string& path) {
  Bytes bytes(static_cast<std::size_t>(std::filesystem::file_size(path)));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

Bytes disk_bytes(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

struct DiskCase {
  const char* name;
  std::uint32_t mib;
  std::uint32_t cluster_bytes;
  std::uint8_t fill;
  bool partitioned;
  bool full_size;
  bool checksum;
  FatKind kind;
  std::uint8_t type;  // the partition type a reader of the table must see
};

void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.name; }

// What a build writes, made the way a build makes it: the device for the geometry, the volume
// formatted and filled through the engine, the partition table, the close.
struct BuiltDisk {
  Bytes file;
  std::uint32_t checksum = 0;
  std::uint32_t base = 0;
  // Sectors of the volume, from its start: the first file's cluster, the root directory's last.
  std::uint32_t first_file_sector = 0;
  std::uint32_t cluster_sectors = 0;
  std::uint32_t root_last_sector = 0;
  std::uint32_t declared = 0;
};

const Bytes FirstFile = disk_bytes(1500, 0x31);   // three sectors of a larger cluster
const Bytes SecondFile = disk_bytes(700, 0x52);

BuiltDisk build_disk(const std::string& path, const DiskCase& c) {
  BuiltDisk built;
  VolumeGeometry geometry;
  geometry.fill = c.fill;
  geometry.partitioned = c.partitioned;
  geometry.partition_start = c.partitioned ? Start : 0;
  geometry.format.cluster_bytes = c.cluster_bytes;
  geometry.format.serial = Serial;
  geometry.format.hidden_sectors = geometry.partition_start;
  auto store = std::make_unique<HostFileStore>();
  std::string error;
  EXPECT_TRUE(store->create(path, &error)) << error;
  std::unique_ptr<ImageDevice> device = open_disk_image(std::move(store), c.mib * 2048, geometry, c.full_size);
  built.base = device->base_sector;
  FatVolume volume;
  register_volume(volume, device.get());
  EXPECT_EQ(format_volume(volume, geometry.format), Ok);
  set_write_behind(*device, true);
  EXPECT_EQ(make_directory(volume, "0:/SUB"), Ok);
  for (const auto& [name, bytes] : {std::pair{"0:/FIRST.BIN", &FirstFile},
                                    std::pair{"0:/SUB/SECOND.BIN", &SecondFile}}) {
    FatFile file;
    EXPECT_EQ(create_file(volume, file, name), Ok);
    std::uint32_t written = 0;
    EXPECT_EQ(write_file(file, bytes->data(), static_cast<std::uint32_t>(bytes->size()), written), Ok);
    if (bytes == &FirstFile) {
      built.first_file_sector = volume.data_start + (file.first_cluster - 2) * volume.cluster_sectors;
    }
    EXPECT_EQ(close_file(file), Ok);
  }
  EXPECT_EQ(volume.fat_kind, c.kind);
  built.cluster_sectors = volume.cluster_sectors;
  built.root_last_sector = volume.fat_kind == Fat32
                               ? volume.data_start + (volume.root_start - 2) * volume.cluster_sectors +
                                     volume.cluster_sectors - 1
                               : volume.data_start - 1;
  built.declared = device->sectors;
  EXPECT_TRUE(write_master_boot_record(*device, volume));
  EXPECT_TRUE(close_image_device(*device, c.checksum, {}, &built.checksum));
  built.file = read_disk_file(path);
  return built;
}

Bytes disk_sector(const Bytes& file, std::uint64_t sector) {
  if ((sector + 1) * 512 > file.size()) return {};
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(sector * 512),
               file.begin() + static_cast<std::ptrdiff_t>((sector + 1) * 512));
}

class DiskImageTest : public ::testing::TestWithParam<DiskCase> {
 protected:
  TempFolder folder_;
  std::string path_ = folder_.file("disk.img");
};

// The image holds the table, the gap and the volume where a reader of disks looks for them, the
// fill only where nothing lies, and reads back whole.
TEST_P(DiskImageTest, HoldsTheVolumeWhereItsTableSaysAndTheFillWhereNothingLies) {
  const DiskCase& c = GetParam();
  const BuiltDisk disk = build_disk(path_, c);
  const Bytes& file = disk.file;
  const Bytes fill_sector(512, c.fill);
  const std::uint64_t base = c.partitioned ? Start : 0;
  ASSERT_EQ(disk.base, base);

  // The length: cut behind the last written sector, or the whole disk.
  if (c.full_size) {
    EXPECT_EQ(file.size(), (base + disk.declared) * 512 + (c.checksum ? ChecksumBytes : 0));
  } else {
    EXPECT_EQ(file.size() % 512, c.checksum ? ChecksumBytes : 0u);
  }
  if (c.checksum) {
    const std::size_t summed = file.size() - ChecksumBytes;
    EXPECT_EQ(disk.checksum, add_words(0, file.data(), summed));
    EXPECT_EQ(load_le32(file.data() + summed), disk.checksum);
  }

  const Bytes boot = disk_sector(file, base);
  ASSERT_EQ(boot.size(), 512u);
  EXPECT_EQ(boot::declared_sectors(boot.data()), disk.declared);
  EXPECT_EQ(boot::HiddenSectors.load(boot.data()), base);
  if (c.partitioned) {
    const Bytes table = disk_sector(file, 0);
    const auto entries = read_partition_table(table.data());
    EXPECT_EQ(entries[0].type, c.type);
    EXPECT_EQ(entries[0].first_sector, Start);
    EXPECT_EQ(entries[0].sector_count, disk.declared);
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].type, 0u);
    EXPECT_EQ(mbr::DiskSignature.load(table.data()), Serial);
    EXPECT_EQ(SectorSignature.load(table.data()), SectorSignatureValue);
    for (std::uint64_t sector : {std::uint64_t{1}, std::uint64_t{Start / 2}, std::uint64_t{Start - 1}}) {
      EXPECT_EQ(disk_sector(file, sector), fill_sector) << "gap sector " << sector;
    }
  }

  // The first file's cluster: its data, the zeros behind its end in its last sector, then
  // sectors that hold nothing (below the cut: the second file was written behind them).
  const std::uint64_t data = base + disk.first_file_sector;
  EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(data * 512),
                  file.begin() + static_cast<std::ptrdiff_t>(data * 512 + FirstFile.size())),
            FirstFile);
  const Bytes last_sector = disk_sector(file, data + 2);
  EXPECT_EQ(Bytes(last_sector.begin() + 1500 - 1024, last_sector.end()), Bytes(512 - (1500 - 1024), 0));
  for (std::uint32_t sector = 3; sector < disk.cluster_sectors; ++sector) {
    EXPECT_EQ(disk_sector(file, data + sector), fill_sector) << "sector " << sector << " of the cluster";
  }
  // The root directory is structure: its unused sectors stay zero whatever the fill.
  EXPECT_EQ(disk_sector(file, base + disk.root_last_sector), Bytes(512, 0));
  if (c.full_size) {
    EXPECT_EQ(disk_sector(file, base + disk.declared - 1), fill_sector);
  }

  // Read back without options: the mount finds the volume through the table.
  ImageVerifyRequest verify{path_, {}, c.checksum, 0, {}};
  const ImageVerifyReport report = verify_image(verify);
  EXPECT_TRUE(report.verified()) << ::testing::PrintToString(report.problems);
  EXPECT_EQ(report.files, 2u);
  EXPECT_EQ(report.folders, 1u);
  EXPECT_EQ(report.declared_sectors, disk.declared);
  EXPECT_EQ(report.partition, c.partitioned ? 1u : 0u);
  EXPECT_EQ(report.volume_start_sector, base);
  const ImageListing listing = list_image(path_, 0);
  EXPECT_TRUE(listing.sound()) << listing.failure << ::testing::PrintToString(listing.problems);
  EXPECT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(listing.stored_bytes, file.size() / 512 * 512 - base * 512);
  const ImageExtractReport extracted = extract_image({path_, 0, folder_.file("out"), 0});
  EXPECT_TRUE(extracted.complete()) << ::testing::PrintToString(extracted.problems);
  EXPECT_EQ(read_disk_file(folder_.file("out/FIRST.BIN")), FirstFile);
  EXPECT_EQ(read_disk_file(folder_.file("out/SUB/SECOND.BIN")), SecondFile);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, DiskImageTest,
    ::testing::Values(
        DiskCase{"volume_unfilled", 16, 2048, 0x00, false, false, false, Fat16, 0},
        DiskCase{"volume_filled", 16, 2048, 0xFF, false, false, true, Fat16, 0},
        DiskCase{"volume_filled_full_size", 16, 2048, 0xA5, false, true, true, Fat16, 0},
        DiskCase{"disk_unfilled", 16, 2048, 0x00, true, false, true, Fat16, 0x04},
        DiskCase{"disk_filled", 16, 2048, 0xFF, true, false, false, Fat16, 0x04},
        DiskCase{"disk_filled_full_size", 16, 2048, 0xFF, true, true, true, Fat16, 0x04},
        DiskCase{"disk_fat12", 2, 2048, 0xFF, true, false, true, Fat12, 0x01},
        DiskCase{"disk_fat32", 160, 2048, 0xFF, true, false, true, Fat32, 0x0C}),
    [](const auto& info) { return std::string(info.param.name); });

// Independent readers find the volume through the table and take it, filled, as sound: mtools
// at the partition's offset, fsck.fat on the partition cut out of the whole disk.
TEST(DiskImageReaders, ReadTheFilledPartition) {
  if (!testing::readers_run_here()) GTEST_SKIP() << "the readers are Linux programs";
  TempFolder folder;
  for (const DiskCase& c : {DiskCase{"fat12", 2, 2048, 0xFF, true, true, false, Fat12, 0x01},
                            DiskCase{"fat16", 16, 2048, 0xE5, true, true, true, Fat16, 0x04},
                            DiskCase{"fat32", 40, 512, 0xFF, true, true, false, Fat32, 0x0C}}) {
    SCOPED_TRACE(c.name);
    const std::string disk = folder.file(std::string(c.name) + ".img");
    const BuiltDisk built = build_disk(disk, c);
    std::string output;
    EXPECT_EQ(testing::run_program("mdir", "-i '" + disk + "@@" + std::to_string(Start * 512) + "' -/ ::/",
                                   output, "LC_ALL=C.UTF-8"), 0) << output;
    EXPECT_NE(output.find("FIRST    BIN"), std::string::npos) << output;
    EXPECT_NE(output.find("SECOND   BIN"), std::string::npos) << output;
    const std::string partition = folder.file(std::string(c.name) + "-partition.img");
    {
      std::ofstream out(partition, std::ios::binary);
      out.write(reinterpret_cast<const char*>(built.file.data()) + Start * 512,
                static_cast<std::streamsize>(std::uint64_t{built.declared} * 512));
    }
    EXPECT_EQ(testing::run_program("fsck.fat", "-n '" + partition + "'", output), 0) << output;
  }
}

// Without a table in front, the verify report and its texts are what they always were; with
// one, they name the partition the volume was found in.
TEST(DiskImageVerify, ReportNamesThePartitionOfADiskImageOnly) {
  TempFolder folder;
  for (const bool partitioned : {false, true}) {
    const std::string path = folder.file(partitioned ? "disk.img" : "volume.img");
    build_disk(path, {"", 16, 2048, 0xFF, partitioned, false, false, Fat16, 0x04});
    const ImageVerifyRequest request{path, {}, false, 0, {}};
    const ImageVerifyReport report = verify_image(request);
    ASSERT_TRUE(report.verified());
    const std::string summary = verify_summary(request, report);
    const std::string json = verify_json(request, report);
    const std::string counts = "\"" + path + "\" verified: 2 files, 1 folder, 2200 bytes";
    if (partitioned) {
      EXPECT_EQ(summary, counts + " in partition 1 (type 0x04) from sector 2048");
      EXPECT_NE(json.find("\"volume_start_sector\":2048,\"partition\":1,\"partition_type\":4,"),
                std::string::npos) << json;
    } else {
      EXPECT_EQ(summary, counts);
      EXPECT_EQ(json.find("partition"), std::string::npos) << json;
    }
  }
}

// The checksum of a disk image covers its table and gap: a byte changed there is caught.
TEST(DiskImageVerify, ChecksumCoversTheTableAndTheGap) {
  TempFolder folder;
  const std::string path = folder.file("disk.img");
  build_disk(path, {"", 16, 2048, 0xFF, true, false, true, Fat16, 0x04});
  for (const std::uint64_t byte : {std::uint64_t{0x1B8}, std::uint64_t{Start / 2 * 512 + 3}}) {
    std::fstream image(path, std::ios::binary | std::ios::in | std::ios::out);
    image.seekp(static_cast<std::streamoff>(byte));
    image.put('\x01');
    image.close();
    const ImageVerifyReport report = verify_image({path, {}, true, 0, {}});
    ASSERT_EQ(report.problems.size(), 1u) << "byte " << byte;
    EXPECT_NE(report.problems[0].find("its checksum is"), std::string::npos) << report.problems[0];
  }
}

}  // namespace
}  // namespace dovrel
