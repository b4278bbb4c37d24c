#include "format/volume_formatter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/sector_device.h"
#include "fat/boot_sector_layout.h"
#include "fat/fat_geometry.h"
#include "fat/fat_time.h"
#include "fat/fat_volume.h"

namespace dovrel {

namespace {

// Steps of T / 4096 and of T / 131072 for the automatic cluster size; each ends with 0.
constexpr std::uint16_t fat16_size_steps[] = {1, 4, 16, 64, 256, 512, 0};
constexpr std::uint16_t fat32_size_steps[] = {1, 2, 4, 8, 16, 32, 0};

constexpr std::uint32_t ZeroRunSectors = 2048;  // 1 MiB

bool is_power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// n doubles for every step (after the first, used as the starting value) that is <= s.
std::uint32_t automatic_cluster_sectors(const std::uint16_t* steps, std::uint32_t s) {
  std::uint32_t v = steps[0];
  std::uint32_t n = 1;
  std::size_t i = 0;
  while (v <= s) {
    v = steps[++i];
    n *= 2;
    if (v == 0) break;
  }
  return n;
}

void fill_boot_sector(std::uint8_t* b, const FormatLayout& layout, std::uint32_t total,
                      FatTimestamp serial) {
  std::memset(b, 0, 512);
  boot::Jump.store(b, "\xEB\xFE\x90");
  boot::OemName.store(b, "MSDOS5.0");
  boot::BytesPerSector.store(b, 512);
  boot::ClusterSectors.store(b, static_cast<std::uint8_t>(layout.cluster_sectors));
  boot::ReservedSectors.store(b, static_cast<std::uint16_t>(layout.reserved_sectors));
  boot::FatCopies.store(b, 1);
  const bool fat32 = layout.fat_kind == Fat32;
  boot::RootEntries.store(b, fat32 ? 0 : 512);
  boot::TotalSectors16.store(b, total < 65536 ? static_cast<std::uint16_t>(total) : 0);
  boot::Media.store(b, 0xF8);
  boot::FatSectors16.store(b, fat32 ? 0 : static_cast<std::uint16_t>(layout.fat_sectors));
  boot::TrackSectors.store(b, 63);
  boot::Heads.store(b, 255);
  boot::HiddenSectors.store(b, 0);
  boot::TotalSectors32.store(b, total >= 65536 ? total : 0);
  if (fat32) {
    boot::FatSectors32.store(b, layout.fat_sectors);
    boot::ExtendedFlags.store(b, 0);
    boot::Version.store(b, 0);
    boot::RootCluster.store(b, 2);
    boot::InfoSector.store(b, 1);
    boot::BackupBootSector.store(b, 6);
    boot::DriveNumber32.store(b, 0x80);
    boot::ExtendedSignature32.store(b, boot::ExtendedSignatureValue);
    boot::Serial32.store(b, serial);
    boot::Label32.store(b, NoLabelText);
    boot::TypeText32.store(b, "FAT32   ");
  } else {
    boot::DriveNumber16.store(b, 0x80);
    boot::ExtendedSignature16.store(b, boot::ExtendedSignatureValue);
    boot::Serial16.store(b, serial);
    boot::Label16.store(b, NoLabelText);
    boot::TypeText16.store(b, "FAT     ");
  }
  SectorSignature.store(b, SectorSignatureValue);
}

}  // namespace

FormatLayout plan_volume_layout(std::uint32_t total, std::uint32_t cluster_bytes,
                                std::uint32_t alignment) {
  FormatLayout layout;
  std::uint32_t fixed = cluster_bytes / 512;
  FatKind kind = Fat16;
  for (;;) {
    std::uint32_t n = fixed;
    if (n == 0) {
      n = kind == Fat32 ? automatic_cluster_sectors(fat32_size_steps, total / 131072)
                        : automatic_cluster_sectors(fat16_size_steps, total / 4096);
    }
    const std::uint32_t estimate = total / n;
    std::uint32_t reserved = 0;
    std::uint32_t root = 0;
    if (kind == Fat32) {
      reserved = 32;
      root = 0;
      if (estimate <= MaxFat16Clusters || estimate > MaxFat32Clusters) return layout;
    } else {
      reserved = 1;
      root = 32;
      // A pass that turned FAT12 earlier starts as FAT16 again.
      kind = estimate <= MaxFat12Clusters ? Fat12 : Fat16;
    }
    std::uint32_t fat = static_cast<std::uint32_t>(fat_sectors_for(kind, estimate));
    const std::uint32_t system = reserved + root + fat;
    const std::uint32_t padding = (system + alignment - 1) / alignment * alignment - system;
    if (kind == Fat32) {
      reserved += padding;
    } else {
      fat += padding;
    }
    if (static_cast<std::uint64_t>(total) < system + 16ull * n) return layout;
    // Alignment padding may not eat the data area (never with the 1-sector alignment of images).
    if (static_cast<std::uint64_t>(reserved) + fat + root > total) return layout;
    std::uint32_t clusters = (total - reserved - fat - root) / n;

    bool accept = false;
    if (kind == Fat32) {
      if (clusters > MaxFat16Clusters) {
        accept = true;
      } else {
        if (fixed != 0) return layout;
        fixed = n / 2;
        if (fixed == 0) return layout;
      }
    } else if (kind == Fat16) {
      if (clusters > MaxFat16Clusters) {
        if (fixed == 0 && 2 * n <= 64) {
          fixed = 2 * n;
        } else {
          kind = Fat32;
        }
      } else if (clusters <= MaxFat12Clusters) {
        if (fixed == 0 && 2 * n <= 128) {
          fixed = 2 * n;
        } else {
          // The estimate called for FAT16, but FAT16 comes out with too few clusters at this
          // cluster size (2 MiB at 512 bytes): the same sectors make a valid FAT12 volume.
          kind = Fat12;
          fat = static_cast<std::uint32_t>(fat_sectors_for(Fat12, estimate));
          const std::uint32_t fat12_system = reserved + root + fat;
          fat += (fat12_system + alignment - 1) / alignment * alignment - fat12_system;
          if (static_cast<std::uint64_t>(reserved) + fat + root > total) return layout;
          clusters = (total - reserved - fat - root) / n;
          if (clusters > MaxFat12Clusters) return layout;
          accept = true;
        }
      } else {
        accept = true;
      }
    } else {  // FAT12
      if (clusters > MaxFat12Clusters) return layout;
      accept = true;
    }
    if (accept) {
      layout.result = Ok;
      layout.fat_kind = kind;
      layout.cluster_sectors = n;
      layout.reserved_sectors = reserved;
      layout.fat_sectors = fat;
      layout.root_sectors = root;
      layout.clusters = clusters;
      return layout;
    }
  }
}

FsResult format_volume(FatVolume& volume, std::uint32_t cluster_bytes) {
  volume.fat_kind = NotMounted;

  std::uint32_t alignment = 0;
  if (volume.device == nullptr ||
      query_device(*volume.device, QueryEraseBlockSize, &alignment) != DeviceOk || alignment == 0 ||
      alignment > 32768 || !is_power_of_two(alignment)) {
    alignment = 1;
  }
  if ((cluster_bytes != 0 && cluster_bytes < 512) || cluster_bytes > 16777216 ||
      (cluster_bytes != 0 && !is_power_of_two(cluster_bytes))) {
    return InvalidParameter;
  }
  // Without a device the query of its sector count is what fails.
  if (volume.device == nullptr) return DiskError;
  SectorDevice& device = *volume.device;
  std::uint32_t total = 0;
  if (query_device(device, QuerySectorCount, &total) != DeviceOk) return DiskError;
  if (total < 128) return FormatAborted;
  if (cluster_bytes / 512 > 128) return InvalidParameter;

  const FormatLayout layout = plan_volume_layout(total, cluster_bytes, alignment);
  if (layout.result != Ok) return layout.result;

  // The scratch sector every sector the formatter writes is built in.
  std::array<std::uint8_t, 512> buffer{};
  std::uint8_t* const b = buffer.data();
  fill_boot_sector(b, layout, total, fat_timestamp());
  if (write_sectors(device, b, 0, 1) != DeviceOk) return DiskError;

  const bool fat32 = layout.fat_kind == Fat32;
  if (fat32) {
    // The backup boot sector and both information sectors are best effort.
    write_sectors(device, b, 6, 1);
    info::fill(b, layout.clusters - 1, 2);
    write_sectors(device, b, 7, 1);
    write_sectors(device, b, 1, 1);
  }

  std::memset(b, 0, 512);
  b[0] = 0xF8;
  b[1] = 0xFF;
  b[2] = 0xFF;
  b[3] = layout.fat_kind == Fat12 ? 0x00 : 0xFF;
  if (fat32) {
    std::memcpy(b + 4, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x0F", 8);
  }
  std::uint32_t sector = layout.reserved_sectors;
  if (write_sectors(device, b, sector, 1) != DeviceOk) return DiskError;
  std::memset(b, 0, 512);
  ++sector;

  // The rest of the FAT and the root directory are zeros: written in large runs, not a sector
  // at a time (the FAT of the largest volume has some 16,000 sectors).
  // The buffer is no larger than what it writes: a small volume zeroes a few KiB, not 1 MiB.
  const std::uint32_t root_sectors = fat32 ? layout.cluster_sectors : layout.root_sectors;
  const std::uint32_t zero_sectors = layout.fat_sectors - 1 + root_sectors;
  const std::vector<std::uint8_t> zeros(std::size_t{std::min(zero_sectors, ZeroRunSectors)} * 512, 0);
  for (std::uint32_t left = zero_sectors; left > 0;) {
    const std::uint32_t run = std::min(left, ZeroRunSectors);
    if (device.write_sector_run(zeros.data(), sector, run) != DeviceOk) return DiskError;
    sector += run;
    left -= run;
  }

  std::uint32_t unused = 0;
  if (query_device(device, QuerySync, &unused) != DeviceOk) return DiskError;
  return Ok;
}

}  // namespace dovrel
