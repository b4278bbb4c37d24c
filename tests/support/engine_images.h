#pragma once
// Hand-made volumes for the engine tests: boot sectors with any field values, volumes with two
// FAT copies or away from sector 0, partition tables. The formatter makes none of these.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "fat/fs_result.h"
#include "tests/support/temp_image.h"

namespace dovrel::testing {

// The fields of a boot sector, as they are stored. The defaults describe nothing valid: start
// from fat16_boot() or fat32_boot().
struct BootFields {
  std::array<std::uint8_t, 3> jump{0xEB, 0x3C, 0x90};
  std::uint16_t bytes_per_sector = 512;
  std::uint8_t cluster_sectors = 1;
  std::uint16_t reserved_sectors = 1;
  std::uint8_t fat_copies = 1;
  std::uint16_t root_entries = 0;
  std::uint16_t total_sectors16 = 0;
  std::uint16_t fat_sectors16 = 0;
  std::uint32_t total_sectors32 = 0;
  bool fat32 = false;  // FAT32 extension (0x024…) and type text at 0x052, else "FAT" at 0x036
  std::uint32_t fat_sectors32 = 0;
  std::uint16_t version = 0;
  std::uint32_t root_cluster = 0;
  std::uint16_t info_sector = 0;
  std::uint16_t backup_boot_sector = 0;
  bool signature = true;  // 55 AA at 0x1FE
};

// A FAT12/16 boot sector: `total` sectors, clusters of `cluster_sectors`, one reserved sector,
// 512 root entries and `fat_copies` FATs of `fat_sectors` sectors.
BootFields fat16_boot(std::uint32_t total, std::uint8_t cluster_sectors, std::uint8_t fat_copies,
                      std::uint16_t fat_sectors);
// A FAT32 boot sector: 32 reserved sectors, root in cluster 2, information sector 1, backup 6.
BootFields fat32_boot(std::uint32_t total, std::uint8_t cluster_sectors, std::uint8_t fat_copies,
                      std::uint32_t fat_sectors);

std::vector<std::uint8_t> boot_sector_bytes(const BootFields& fields);

// Writes a whole empty volume at sector `start` of the image: the boot sector, every FAT copy
// with the leading entries of `kind` (FAT32: cluster 2 ends a chain), the empty root directory
// and, for FAT32, the information sector (free count `clusters` - 1, hint 2) when the fields
// name one, and the backup boot and information sectors 6 and 7. The other FAT sectors are left
// as the device holds them: zero on a fresh image.
void write_volume(TempImage& image, std::uint32_t start, const BootFields& fields, FatKind kind);

// An information sector with the given free count and hint.
std::vector<std::uint8_t> info_sector_bytes(std::uint32_t free_clusters, std::uint32_t hint);

struct PartitionEntry {
  std::uint8_t type = 0;  // 0: empty
  std::uint32_t first_sector = 0;
};
// A sector 0 that holds only a partition table and the signature.
std::vector<std::uint8_t> partition_sector(const std::array<PartitionEntry, 4>& entries);

// Mounts the test volume of `image` (binding it first when it is not bound) and returns the
// result of locate_volume.
FsResult mount_test_volume(TempImage& image);
// Formats the image with `cluster_bytes` and mounts it; a failure of either fails the test.
FatVolume& mount_formatted(TempImage& image, std::uint32_t cluster_bytes);
// Runs fsck.fat -n over the image padded to its declared size: "" when it passes, else the
// report, so that a test can show it.
std::string fsck_failure(TempImage& image);

// A 32-byte short directory entry; `name` is the 11-byte 8.3 form.
std::array<std::uint8_t, 32> short_entry(const char* name, std::uint8_t attributes,
                                         std::uint32_t cluster, std::uint32_t size);

// A 512-byte sector of `byte` alone.
inline std::vector<std::uint8_t> filled(std::uint8_t byte) { return std::vector<std::uint8_t>(512, byte); }

// Builds a chain through exactly the given clusters, in order, through the engine's FAT writes.
void link(FatVolume& v, std::initializer_list<std::uint32_t> clusters);

}  // namespace dovrel::testing
