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
                      std::uint32_t serial, std::uint32_t hidden_sectors) {
  std::memset(b, 0, 512);
  boot::Jump.store(b, "\xEB\xFE\x90");
  boot::OemName.store(b, "MSDOS5.0");
  boot::BytesPerSector.store(b, 512);
  boot::ClusterSectors.store(b, static_cast<std::uint8_t>(layout.cluster_sectors));
  boot::ReservedSectors.store(b, static_cast<std::uint16_t>(layout.reserved_sectors));
  boot::FatCopies.store(b, layout.fat_copies);
  const bool fat32 = layout.fat_kind == Fat32;
  boot::RootEntries.store(b, static_cast<std::uint16_t>(layout.root_sectors * EntriesPerSector));
  boot::TotalSectors16.store(b, total < 65536 ? static_cast<std::uint16_t>(total) : 0);
  boot::Media.store(b, 0xF8);
  boot::FatSectors16.store(b, fat32 ? 0 : static_cast<std::uint16_t>(layout.fat_sectors));
  boot::TrackSectors.store(b, 63);
  boot::Heads.store(b, 255);
  boot::HiddenSectors.store(b, hidden_sectors);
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


std::uint32_t round_up(std::uint32_t value, std::uint32_t step) {
  return static_cast<std::uint32_t>((std::uint64_t{value} + step - 1) / step * step);
}

// The system area in front of the data: reserved sectors, one FAT's sectors (the FAT sized for
// `estimate` clusters) and the root directory's (FAT12/16).
struct SystemArea {
  std::uint32_t reserved = 0;
  std::uint32_t fat = 0;
  std::uint32_t root = 0;
  std::uint64_t unpadded = 0;  // all of it before the alignment's padding

  std::uint64_t sectors(const FormatChoices& choices) const {
    return std::uint64_t{reserved} + std::uint64_t{choices.fat_copies} * fat + root;
  }
  std::uint32_t clusters(std::uint32_t total, const FormatChoices& choices, std::uint32_t n) const {
    return static_cast<std::uint32_t>((total - sectors(choices)) / n);
  }
};

std::uint32_t root_sectors_for(const FormatChoices& choices) {
  const std::uint32_t entries = choices.root_entries != 0 ? choices.root_entries : DefaultRootEntries;
  return (entries + EntriesPerSector - 1) / EntriesPerSector;
}

// With an alignment of A sectors the FAT area and the data area start on multiples of A: the
// reserved sectors are rounded up to A, and the FAT is padded (on FAT12/16 with two FATs whose
// padding would be odd, the root directory takes one more sector) so that the data follows on
// a multiple. A = 1 changes nothing.
SystemArea system_area(FatKind kind, std::uint32_t estimate, const FormatChoices& choices) {
  const std::uint32_t align = choices.align_sectors > 1 ? choices.align_sectors : 1;
  const std::uint32_t copies = choices.fat_copies;
  SystemArea area;
  const bool fat32 = kind == Fat32;
  area.fat = static_cast<std::uint32_t>(fat_sectors_for(kind, estimate));
  area.root = fat32 ? 0 : root_sectors_for(choices);
  const std::uint32_t reserved = fat32 ? 32 : 1;
  area.unpadded = reserved + std::uint64_t{copies} * area.fat + area.root;
  area.reserved = round_up(reserved, align);
  if (fat32) {
    area.fat = round_up(area.fat, align);
    return area;
  }
  const auto system = static_cast<std::uint32_t>(area.sectors(choices));
  std::uint32_t padding = round_up(system, align) - system;
  if (padding % copies != 0) {
    area.root += 1;
    padding -= 1;
  }
  area.fat += padding / copies;
  return area;
}

FormatLayout accepted_layout(FatKind kind, std::uint32_t n, const SystemArea& area,
                             std::uint32_t clusters, const FormatChoices& choices) {
  FormatLayout layout;
  layout.result = Ok;
  layout.fat_kind = kind;
  layout.cluster_sectors = n;
  layout.reserved_sectors = area.reserved;
  layout.fat_sectors = area.fat;
  layout.root_sectors = area.root;
  layout.clusters = clusters;
  layout.fat_copies = choices.fat_copies;
  return layout;
}

bool holds_clusters(FatKind kind, std::uint64_t clusters) {
  return clusters >= fewest_clusters(kind) && clusters <= most_clusters(kind);
}

// The layout of a FAT type asked for. With a cluster size asked for too there is one to try;
// otherwise the automatic size is tried first, then smaller clusters while there are too few
// of them, or larger ones while there are too many. A refusal carries the cluster count of the
// last size tried, for the message.
FormatLayout plan_layout_of_kind(std::uint32_t total, const FormatChoices& choices) {
  const FatKind kind = choices.fat_kind;
  std::uint32_t n = choices.cluster_bytes / 512;
  const bool fixed = n != 0;
  if (!fixed) {
    n = kind == Fat32 ? automatic_cluster_sectors(fat32_size_steps, total / 131072)
                      : automatic_cluster_sectors(fat16_size_steps, total / 4096);
  }
  FormatLayout refused;
  refused.result = InvalidParameter;
  refused.fat_kind = kind;
  int direction = 0;  // -1: halving the cluster size, +1: doubling it
  for (;;) {
    const SystemArea area = system_area(kind, total / n, choices);
    const std::uint64_t system = area.sectors(choices);
    const std::uint32_t clusters = system < total ? area.clusters(total, choices, n) : 0;
    refused.cluster_sectors = n;
    refused.clusters = clusters;
    const bool holds = holds_clusters(kind, clusters);
    if (holds && total >= area.unpadded + 16ull * n) return accepted_layout(kind, n, area, clusters, choices);
    // A volume too small for its own system area gains nothing from another cluster size.
    if (fixed || holds) return refused;
    const int wanted = clusters > most_clusters(kind) ? +1 : -1;
    if (direction != 0 && wanted != direction) return refused;
    direction = wanted;
    if (direction < 0 ? n == 1 : n == 128) return refused;
    n = direction < 0 ? n / 2 : n * 2;
  }
}

}  // namespace

FormatLayout plan_volume_layout(std::uint32_t total, const FormatChoices& choices) {
  FormatLayout layout;
  if (choices.fat_kind != NotMounted) return plan_layout_of_kind(total, choices);
  std::uint32_t fixed = choices.cluster_bytes / 512;
  FatKind kind = Fat16;
  for (;;) {
    std::uint32_t n = fixed;
    if (n == 0) {
      n = kind == Fat32 ? automatic_cluster_sectors(fat32_size_steps, total / 131072)
                        : automatic_cluster_sectors(fat16_size_steps, total / 4096);
    }
    const std::uint32_t estimate = total / n;
    if (kind == Fat32) {
      if (estimate <= MaxFat16Clusters || estimate > MaxFat32Clusters) return layout;
    } else {
      // A pass that turned FAT12 earlier starts as FAT16 again.
      kind = estimate <= MaxFat12Clusters ? Fat12 : Fat16;
    }
    SystemArea area = system_area(kind, estimate, choices);
    if (static_cast<std::uint64_t>(total) < area.unpadded + 16ull * n) return layout;
    // Alignment padding may not eat the data area (never with the 1-sector alignment of images).
    if (area.sectors(choices) > total) return layout;
    std::uint32_t clusters = area.clusters(total, choices, n);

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
          area = system_area(Fat12, estimate, choices);
          if (area.sectors(choices) > total) return layout;
          clusters = area.clusters(total, choices, n);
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
    if (accept) return accepted_layout(kind, n, area, clusters, choices);
  }
}

FormatLayout plan_volume_layout(std::uint32_t total, std::uint32_t cluster_bytes,
                                std::uint32_t alignment) {
  FormatChoices choices;
  choices.cluster_bytes = cluster_bytes;
  choices.align_sectors = alignment;
  return plan_volume_layout(total, choices);
}

FsResult format_volume(FatVolume& volume, std::uint32_t cluster_bytes) {
  FormatChoices choices;
  choices.cluster_bytes = cluster_bytes;
  return format_volume(volume, choices);
}

FsResult format_volume(FatVolume& volume, const FormatChoices& asked) {
  volume.fat_kind = NotMounted;
  FormatChoices choices = asked;

  // The device's erase block, when it names one the FAT can be aligned to and no alignment was
  // asked for.
  std::uint32_t alignment = 0;
  if (volume.device == nullptr ||
      query_device(*volume.device, QueryEraseBlockSize, &alignment) != DeviceOk || alignment == 0 ||
      alignment > MaxAlignSectors || !is_power_of_two(alignment)) {
    alignment = 1;
  }
  if (choices.align_sectors <= 1) choices.align_sectors = alignment;
  const std::uint32_t cluster_bytes = choices.cluster_bytes;
  if ((cluster_bytes != 0 && cluster_bytes < 512) || cluster_bytes > 16777216 ||
      (cluster_bytes != 0 && !is_power_of_two(cluster_bytes)) ||
      (choices.fat_copies != 1 && choices.fat_copies != 2) ||
      choices.align_sectors > MaxAlignSectors || !is_power_of_two(choices.align_sectors) ||
      choices.root_entries > MaxRootEntries) {
    return InvalidParameter;
  }
  // Without a device the query of its sector count is what fails.
  if (volume.device == nullptr) return DiskError;
  SectorDevice& device = *volume.device;
  std::uint32_t total = 0;
  if (query_device(device, QuerySectorCount, &total) != DeviceOk) return DiskError;
  if (total < 128) return FormatAborted;
  if (cluster_bytes / 512 > 128) return InvalidParameter;

  const FormatLayout layout = plan_volume_layout(total, choices);
  if (layout.result != Ok) return layout.result;

  // The scratch sector every sector the formatter writes is built in.
  std::array<std::uint8_t, 512> buffer{};
  std::uint8_t* const b = buffer.data();
  fill_boot_sector(b, layout, total, choices.serial ? *choices.serial : fat_timestamp(),
                   choices.hidden_sectors);
  if (write_sectors(device, b, 0, 1) != DeviceOk) return DiskError;

  const bool fat32 = layout.fat_kind == Fat32;
  if (fat32) {
    // The backup boot sector and both information sectors are best effort.
    write_sectors(device, b, 6, 1);
    info::fill(b, layout.clusters - 1, 2);
    write_sectors(device, b, 7, 1);
    write_sectors(device, b, 1, 1);
  }

  // Each FAT: its first sector holds the media byte and the reserved entries (FAT32's root
  // cluster too); the rest are zeros, written in large runs, not a sector at a time (the FAT of
  // the largest volume has some 16,000 sectors). The root directory follows the last FAT.
  // The buffer is no larger than what it writes: a small volume zeroes a few KiB, not 1 MiB.
  const std::uint32_t root_sectors = fat32 ? layout.cluster_sectors : layout.root_sectors;
  const std::uint32_t largest_run = std::max(layout.fat_sectors - 1, root_sectors);
  const std::vector<std::uint8_t> zeros(std::size_t{std::min(largest_run, ZeroRunSectors)} * 512, 0);
  const auto write_zeros = [&](std::uint32_t sector, std::uint32_t count) {
    for (std::uint32_t left = count; left > 0;) {
      const std::uint32_t run = std::min(left, ZeroRunSectors);
      if (device.write_sector_run(zeros.data(), sector, run) != DeviceOk) return false;
      sector += run;
      left -= run;
    }
    return true;
  };
  std::uint32_t sector = layout.reserved_sectors;
  for (std::uint32_t copy = 0; copy < layout.fat_copies; ++copy) {
    std::memset(b, 0, 512);
    b[0] = 0xF8;
    b[1] = 0xFF;
    b[2] = 0xFF;
    b[3] = layout.fat_kind == Fat12 ? 0x00 : 0xFF;
    if (fat32) {
      std::memcpy(b + 4, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x0F", 8);
    }
    if (write_sectors(device, b, sector, 1) != DeviceOk) return DiskError;
    if (!write_zeros(sector + 1, layout.fat_sectors - 1)) return DiskError;
    sector += layout.fat_sectors;
  }
  if (!write_zeros(sector, root_sectors)) return DiskError;

  std::uint32_t unused = 0;
  if (query_device(device, QuerySync, &unused) != DeviceOk) return DiskError;
  return Ok;
}

}  // namespace dovrel
