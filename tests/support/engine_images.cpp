/*
 * Builds FAT volumes sector by sector, and mounts and checks images for the engine tests.
 * fat16_boot or fat32_boot fills the fields, a test may alter them, and write_volume has
 * boot_sector_bytes lay them out, then derives the places of the FATs and the root from the same
 * fields. mount_formatted takes the other route: it formats the image, then mounts it through
 * mount_test_volume. short_entry and link supply directory entries and cluster chains for tests
 * that need contents.
 */
#include "tests/support/engine_images.h"

#include <cstring>

#include <gtest/gtest.h>

#include "fat/fat_chain.h"
#include "fat/volume_mount.h"

#include "platform/little_endian.h"

namespace dovrel::testing {

namespace {

// The terminating zero is not copied, so the bytes after the text keep their values.
void put_text(std::vector<std::uint8_t>& sector, std::size_t offset, const char* text) {
  std::memcpy(&sector[offset], text, std::strlen(text));
}

}  // namespace

BootFields fat16_boot(std::uint32_t total, std::uint8_t cluster_sectors, std::uint8_t fat_copies,
                      std::uint16_t fat_sectors) {
  BootFields fields;
  fields.cluster_sectors = cluster_sectors;
  fields.reserved_sectors = 1;
  fields.fat_copies = fat_copies;
  fields.root_entries = 512;
  // The 16-bit field holds at most 65535, so a total of 65536 goes to the 32-bit one. The field
  // not used stays 0, which is how write_volume tells which of the two to read.
  if (total < 65536) {
    fields.total_sectors16 = static_cast<std::uint16_t>(total);
  } else {
    fields.total_sectors32 = total;
  }
  fields.fat_sectors16 = fat_sectors;
  return fields;
}

BootFields fat32_boot(std::uint32_t total, std::uint8_t cluster_sectors, std::uint8_t fat_copies,
                      std::uint32_t fat_sectors) {
  BootFields fields;
  fields.fat32 = true;
  fields.cluster_sectors = cluster_sectors;
  fields.reserved_sectors = 32;
  fields.fat_copies = fat_copies;
  fields.root_entries = 0;
  fields.total_sectors32 = total;
  fields.fat_sectors32 = fat_sectors;
  fields.root_cluster = 2;
  fields.info_sector = 1;
  fields.backup_boot_sector = 6;
  return fields;
}

std::vector<std::uint8_t> boot_sector_bytes(const BootFields& fields) {
  std::vector<std::uint8_t> sector(512, 0);
  std::memcpy(sector.data(), fields.jump.data(), 3);
  put_text(sector, 0x003, "MSDOS5.0");
  store_le16(&sector[0x00B], fields.bytes_per_sector);
  sector[0x00D] = fields.cluster_sectors;
  store_le16(&sector[0x00E], fields.reserved_sectors);
  sector[0x010] = fields.fat_copies;
  store_le16(&sector[0x011], fields.root_entries);
  store_le16(&sector[0x013], fields.total_sectors16);
  sector[0x015] = 0xF8;
  store_le16(&sector[0x016], fields.fat_sectors16);
  store_le16(&sector[0x018], 63);
  store_le16(&sector[0x01A], 255);
  store_le32(&sector[0x020], fields.total_sectors32);
  // The two layouts agree up to 0x023. The FAT32 fields that start at 0x024 push the label from
  // 0x02B to 0x047; in both, 11 label bytes come before the type text, so that lies at 0x047 + 11
  // = 0x052 or 0x02B + 11 = 0x036.
  if (fields.fat32) {
    store_le32(&sector[0x024], fields.fat_sectors32);
    store_le16(&sector[0x02A], fields.version);
    store_le32(&sector[0x02C], fields.root_cluster);
    store_le16(&sector[0x030], fields.info_sector);
    store_le16(&sector[0x032], fields.backup_boot_sector);
    sector[0x040] = 0x80;
    sector[0x042] = 0x29;
    store_le32(&sector[0x043], 0x12345678);
    put_text(sector, 0x047, "NO NAME    FAT32   ");
  } else {
    sector[0x024] = 0x80;
    sector[0x026] = 0x29;
    store_le32(&sector[0x027], 0x12345678);
    put_text(sector, 0x02B, "NO NAME    FAT     ");
  }
  if (fields.signature) {
    sector[0x1FE] = 0x55;
    sector[0x1FF] = 0xAA;
  }
  return sector;
}

std::vector<std::uint8_t> info_sector_bytes(std::uint32_t free_clusters, std::uint32_t hint) {
  std::vector<std::uint8_t> sector(512, 0);
  store_le32(&sector[0], 0x41615252);
  store_le32(&sector[484], 0x61417272);
  store_le32(&sector[488], free_clusters);
  store_le32(&sector[492], hint);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

void write_volume(TempImage& image, std::uint32_t start, const BootFields& fields, FatKind kind) {
  const std::vector<std::uint8_t> boot = boot_sector_bytes(fields);
  image.write_sector(start, boot);

  const std::uint32_t fat_sectors =
      fields.fat_sectors16 != 0 ? fields.fat_sectors16 : fields.fat_sectors32;
  const std::uint32_t total =
      fields.total_sectors16 != 0 ? fields.total_sectors16 : fields.total_sectors32;
  const std::uint32_t fat_start = start + fields.reserved_sectors;
  // A 512-byte sector holds 16 entries of 32 bytes, so 512 entries take 32 sectors; with FAT32's 0
  // entries this is 0.
  const std::uint32_t root_sectors = fields.root_entries / 16u;
  // One reserved sector, two FATs of 32 and a root area of 32 give 1 + 64 + 32 = 97, the sector
  // within the volume where cluster 2 starts.
  const std::uint32_t system = fields.reserved_sectors + fields.fat_copies * fat_sectors + root_sectors;

  std::vector<std::uint8_t> first_fat(512, 0);
  switch (kind) {
    case Fat12:
      // Two 12-bit entries packed into three bytes: 0xFF8 and 0xFFF.
      first_fat = {0xF8, 0xFF, 0xFF};
      break;
    case Fat16:
      first_fat = {0xF8, 0xFF, 0xFF, 0xFF};
      break;
    case Fat32:
      // The third entry, 0x0FFFFFFF, ends the root directory's chain in cluster 2; the other kinds
      // keep the root outside the clusters and need no such entry.
      first_fat = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
      break;
    case NotMounted:
      break;
  }
  for (std::uint32_t copy = 0; copy < fields.fat_copies; ++copy) {
    image.write_sector(fat_start + copy * fat_sectors, first_fat);
  }

  if (kind == Fat32) {
    image.write_sector(start + 6, boot);
    const std::uint32_t clusters = (total - system) / fields.cluster_sectors;
    // The root directory already takes one cluster: 80000 sectors less a system area of 632, in
    // one-sector clusters, make 79368 clusters, of which 79367 are free.
    const std::vector<std::uint8_t> info = info_sector_bytes(clusters - 1, 2);
    if (fields.info_sector != 0) image.write_sector(start + fields.info_sector, info);
    image.write_sector(start + 7, info);
  }
  // The root area (FAT12/16) or root cluster (FAT32) must read as zeros: the device file starts
  // zeroed, but the tests may reuse sectors, so it is written out.
  const std::uint32_t root_first = start + system - root_sectors;
  // With no root area, `root_first` is the first sector of cluster 2, so a FAT32 root is cleared
  // for one cluster's length; otherwise it is the start of the root area.
  const std::uint32_t root_count = kind == Fat32 ? fields.cluster_sectors : root_sectors;
  for (std::uint32_t i = 0; i < root_count; ++i) image.write_sector(root_first + i, {});
}

std::vector<std::uint8_t> partition_sector(const std::array<PartitionEntry, 4>& entries) {
  std::vector<std::uint8_t> sector(512, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The entries start at 0x1BE, 0x1CE, 0x1DE and 0x1EE and end right before the signature. Bytes
    // not set here, the sector count among them, stay zero.
    std::uint8_t* entry = &sector[0x1BE + 16 * i];
    entry[4] = entries[i].type;
    store_le32(entry + 8, entries[i].first_sector);
  }
  sector[0x1FE] = 0x55;
  sector[0x1FF] = 0xAA;
  return sector;
}

FsResult mount_test_volume(TempImage& image) {
  if (image.volume().device == nullptr) return image.register_test_volume();
  const char* path = "0:";
  return locate_volume(image.volume(), path);
}

FatVolume& mount_formatted(TempImage& image, std::uint32_t cluster_bytes) {
  // ASSERT_ cannot be used in a function that returns a value, so after a failure the volume is
  // still returned and the caller goes on in a failed test.
  EXPECT_EQ(image.format(cluster_bytes), Ok);
  EXPECT_EQ(mount_test_volume(image), Ok);
  return image.volume();
}

std::string fsck_failure(TempImage& image) {
  std::string report;
  if (fsck_image(image.path(), image.path() + ".padded", report) == 0) return "";
  // An empty result means a pass to the caller, so a failure that printed nothing needs a text of
  // its own.
  return report.empty() ? "fsck.fat failed without a report" : report;
}

std::array<std::uint8_t, 32> short_entry(const char* name, std::uint8_t attributes,
                                         std::uint32_t cluster, std::uint32_t size) {
  std::array<std::uint8_t, 32> entry{};
  // Exactly 11 bytes are copied, so the name must be padded with spaces and carry no dot, as in `A
  // TXT`.
  std::memcpy(entry.data(), name, 11);
  entry[11] = attributes;
  // The hour sits above bit 11, so 12 gives 0x6000; the date is (2025 - 1980) << 9 | 1 << 5 | 1 =
  // 0x5A21.
  store_le16(&entry[14], 0x6000);  // 12:00:00
  store_le16(&entry[16], 0x5A21);  // 2025-01-01
  store_le16(&entry[22], 0x6000);
  store_le16(&entry[24], 0x5A21);
  // The cluster number is stored in halves: 0x00012345 puts 0x0001 at offset 20 and 0x2345 at 26.
  store_le16(&entry[20], static_cast<std::uint16_t>(cluster >> 16));
  store_le16(&entry[26], static_cast<std::uint16_t>(cluster));
  store_le32(&entry[28], size);
  return entry;
}

// {5, 6, 9} writes 6 into entry 5, 9 into entry 6 and the end mark into entry 9. In `previous`, 0
// means that no cluster has been seen, so the list needs at least one. A failed ASSERT_ returns at
// once and leaves the links already written.
void link(FatVolume& v, std::initializer_list<std::uint32_t> clusters) {
  std::uint32_t previous = 0;
  for (std::uint32_t c : clusters) {
    if (previous != 0) {
      ASSERT_EQ(write_fat_entry(v, previous, c), Ok);
    }
    previous = c;
  }
  ASSERT_EQ(write_fat_entry(v, previous, 0xFFFFFFFF), Ok);
}

}  // namespace dovrel::testing
