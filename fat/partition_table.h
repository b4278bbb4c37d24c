#pragma once
// The master boot record's partition table: read by the mount, which finds a volume through it,
// and written by a build that puts its volume into a disk image for an SD card or eMMC.

#include <array>
#include <cstdint>

#include "fat/boot_sector_layout.h"
#include "fat/fs_result.h"

namespace dovrel {

namespace mbr {
inline constexpr Le32Field DiskSignature{0x1B8};
inline constexpr std::size_t TableOffset = 0x1BE;
inline constexpr std::size_t EntrySize = 16;
inline constexpr std::size_t EntryCount = 4;

// The fields of one entry, at offsets from the entry's start.
inline constexpr ByteField Status{0};  // 0x80: the partition to boot from
inline constexpr TextField FirstChs{1, 3};
inline constexpr ByteField Type{4};  // 0: the entry is empty
inline constexpr TextField LastChs{5, 3};
inline constexpr Le32Field FirstSector{8};
inline constexpr Le32Field SectorCount{12};

// The cylinder-head-sector geometry that BIOS-era readers assume of a disk they know nothing of;
// a sector beyond what it can address is written as the largest address it has.
inline constexpr std::uint32_t Heads = 255;
inline constexpr std::uint32_t TrackSectors = 63;
}  // namespace mbr

struct PartitionEntry {
  std::uint8_t type = 0;
  std::uint32_t first_sector = 0;
  std::uint32_t sector_count = 0;
};

// The four entries of the table in `sector` (empty ones with type 0), read whatever the sector
// holds; the caller knows it is no FAT boot sector.
std::array<PartitionEntry, mbr::EntryCount> read_partition_table(const std::uint8_t* sector);

// Fills the 512 bytes of `sector` with a master boot record whose first entry is `entry` and
// whose other three are empty; no boot code.
void write_partition_table(std::uint8_t* sector, const PartitionEntry& entry,
                           std::uint32_t disk_signature);

// The partition type that tells a reader of the table how to read a volume of `kind` that
// spans `sector_count` sectors from `first_sector`: 0x01 for FAT12; for FAT16 0x04 below 32 MiB,
// 0x06 within the reach of cylinder-head-sector addresses and 0x0E beyond; 0x0C for FAT32.
std::uint8_t partition_type_for(FatKind kind, std::uint32_t first_sector,
                                std::uint32_t sector_count);

// The three bytes of a cylinder-head-sector address of `sector`, as a table entry stores it.
std::array<std::uint8_t, 3> chs_address(std::uint32_t sector);

}  // namespace dovrel
