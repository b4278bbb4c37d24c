#pragma once
// The one volume the engine works on, and its one-sector window: the only buffer through which
// FAT and directory sectors are read and changed.

#include <array>
#include <cstdint>
#include <set>

#include "fat/fs_result.h"

namespace dovrel {

struct NameBuffer;

// Short names in directory-entry form (11 bytes).
using ShortNameSet = std::set<std::array<std::uint8_t, 11>>;

inline constexpr std::uint32_t SectorSize = 512;
inline constexpr std::uint32_t NoSector = 0xFFFFFFFF;

// info_state values: the FAT32 information sector is rewritten only when the state is exactly 1.
inline constexpr std::uint8_t InfoNotInUse = 0x80;
inline constexpr std::uint8_t InfoInStep = 0x00;
inline constexpr std::uint8_t InfoChanged = 0x01;

struct FatVolume {
  std::uint8_t fat_kind = NotMounted;
  std::uint8_t drive = 0;
  std::uint8_t fat_copies = 0;
  std::uint8_t window_dirty = 0;
  std::uint8_t info_state = InfoNotInUse;
  std::uint16_t mount_id = 0;
  std::uint16_t root_entry_count = 0;
  std::uint16_t cluster_sectors = 0;
  NameBuffer* name_buffer = nullptr;
  // Short names that names still to come into the directory being filled spell (host names that
  // are 8.3 names): no other name takes one of them, as its short name or as a numbered alias,
  // so the result does not hang on which of the two comes first. Set by the caller that fills
  // the directory, for as long as it does; none: nothing is held back.
  const ShortNameSet* reserved_short_names = nullptr;
  std::uint32_t alloc_hint = 0xFFFFFFFF;
  std::uint32_t free_clusters = 0xFFFFFFFF;
  std::uint32_t current_dir_cluster = 0;
  std::uint32_t fat_entry_count = 0;
  std::uint32_t fat_sectors = 0;
  std::uint32_t volume_start = 0;
  std::uint32_t fat_start = 0;
  std::uint32_t root_start = 0;  // FAT12/16: a sector; FAT32: a cluster
  std::uint32_t data_start = 0;
  std::uint32_t window_sector = NoSector;
  std::array<std::uint8_t, SectorSize> window{};
};

// The drive slot of drive 0: the volume bound to it, or none.
extern FatVolume* volume_slot;
// Counts successful mounts for the whole run; the first mount gets 1.
extern std::uint16_t mount_counter;

FsResult load_window(FatVolume& volume, std::uint32_t sector);
FsResult flush_window(FatVolume& volume);
FsResult sync_volume(FatVolume& volume);
// First sector of a data cluster, or 0 for a cluster that does not exist.
std::uint32_t cluster_to_sector(const FatVolume& volume, std::uint32_t cluster);

}  // namespace dovrel
