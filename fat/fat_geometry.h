#pragma once
// How a volume's FAT type and the length of its FAT follow from its cluster count: one rule for
// the mount, which reads a volume, and the formatter, which lays one out.

#include <cstdint>

#include "fat/fs_result.h"

namespace dovrel {

// Cluster-count limits that decide the FAT type: up to MaxFat12Clusters FAT12, up to
// MaxFat16Clusters FAT16, FAT32 above.
inline constexpr std::uint64_t MaxFat12Clusters = 4085;
inline constexpr std::uint64_t MaxFat16Clusters = 65525;
// FAT32 entries hold 28 bits and the values from 0x0FFFFFF7 on are markers, so a larger volume
// would read its own end-of-chain marker as a cluster number.
inline constexpr std::uint64_t MaxFat32Clusters = 0x0FFFFFF5;

// The cluster counts a FAT of `kind` holds: from one more than the type below it, up to its own
// limit.
inline constexpr std::uint64_t fewest_clusters(FatKind kind) {
  return kind == Fat12 ? 1 : kind == Fat16 ? MaxFat12Clusters + 1 : MaxFat16Clusters + 1;
}
inline constexpr std::uint64_t most_clusters(FatKind kind) {
  return kind == Fat12 ? MaxFat12Clusters : kind == Fat16 ? MaxFat16Clusters : MaxFat32Clusters;
}

inline constexpr FatKind fat_kind_for_clusters(std::uint64_t clusters) {
  if (clusters <= MaxFat12Clusters) return Fat12;
  if (clusters <= MaxFat16Clusters) return Fat16;
  return Fat32;
}

// The bytes one FAT of `kind` takes for `clusters` clusters: an entry for each and the two
// reserved entries in front, of 12, 16 or 32 bits (a half-used last byte of FAT12 counts).
inline constexpr std::uint64_t fat_bytes_for(FatKind kind, std::uint64_t clusters) {
  const std::uint64_t entries = clusters + 2;
  switch (kind) {
    case Fat12: return (3 * entries + 1) / 2;
    case Fat16: return 2 * entries;
    case Fat32: return 4 * entries;
    case NotMounted: break;
  }
  return 0;
}

// The same in whole 512-byte sectors.
inline constexpr std::uint64_t fat_sectors_for(FatKind kind, std::uint64_t clusters) {
  return (fat_bytes_for(kind, clusters) + 511) / 512;
}

// "FAT12", "FAT16", "FAT32"; "" for a volume not mounted.
const char* fat_kind_name(FatKind kind);

}  // namespace dovrel
