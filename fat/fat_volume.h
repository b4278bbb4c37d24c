#pragma once
// A volume the engine works on: the device it sits on, its mount state, its one-sector window
// (the only buffer through which FAT and directory sectors are read and changed) and the
// directory indexes it keeps. Everything the engine knows of a volume lives here, so two volumes
// on two devices can be worked on side by side; each engine operation is handed the volume (or
// a file or cursor that holds it).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/sector_device.h"
#include "fat/fs_result.h"
#include "fat/short_name.h"

namespace dovrel {

struct NameBuffer;
struct DirIndex;

// The directory indexes a volume holds (fat/dir_index.h), most recently used first. On by
// default; off, every search scans as the engine always did (for tests and benchmarks that
// compare the two).
struct HeldDirIndexes {
  bool enabled = true;
  std::vector<std::unique_ptr<DirIndex>> held;
  HeldDirIndexes();
  ~HeldDirIndexes();
  HeldDirIndexes(HeldDirIndexes&&) noexcept;
  HeldDirIndexes& operator=(HeldDirIndexes&&) noexcept;
};

inline constexpr std::uint32_t SectorSize = 512;
inline constexpr std::uint32_t NoSector = 0xFFFFFFFF;

// info_state values: the FAT32 information sector is rewritten only when the state is exactly 1.
inline constexpr std::uint8_t InfoNotInUse = 0x80;
inline constexpr std::uint8_t InfoInStep = 0x00;
inline constexpr std::uint8_t InfoChanged = 0x01;

// Which check refused a mount. The result codes stay as they are; the volume keeps this beside
// its mount state (FatVolume::refusal) to say why it was refused, for messages and for tests
// that must know which check fired.
enum class MountRefusal : std::uint8_t {
  None,                  // the mount succeeded (or none was tried)
  ReadFailed,            // the sector that decides could not be read
  NoBootSector,          // no FAT boot sector at sector 0 nor at any partition entry
  BytesPerSector,        // bytes per sector other than 512
  FatCopies,             // number of FATs other than 1 or 2
  ClusterSectors,        // sectors per cluster not a nonzero power of two
  RootEntriesNotWhole,   // root entries not a multiple of 16
  NoReservedSectors,     // reserved sectors 0
  TotalBelowSystem,      // total sectors smaller than the system area
  NoClusters,            // no room for a single cluster
  Past32BitSectors,      // the volume reaches past 32-bit sector numbers
  Fat32Version,          // FAT32 with a file-system version other than 0
  Fat32RootEntries,      // FAT32 with a fixed root directory
  Fat32TooManyClusters,  // more clusters than 28-bit FAT32 entries can number
  NoRootEntries,         // FAT12/16 without a root directory
  FatTooSmall,           // the FAT is too small for the cluster count
};

struct FatVolume {
  // The device the volume sits on (bound by register_volume); none: operations answer NotEnabled.
  SectorDevice* device = nullptr;
  std::uint8_t fat_kind = NotMounted;
  // Why the last mount of this volume was refused; None after one that succeeded.
  MountRefusal refusal = MountRefusal::None;
  std::uint8_t drive = 0;
  std::uint8_t fat_copies = 0;
  std::uint8_t window_dirty = 0;
  std::uint8_t info_state = InfoNotInUse;
  // Counts the volume's successful mounts; the first gets 1. Files and indexes of an earlier
  // mount carry an older id and are not trusted.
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
  HeldDirIndexes indexes;
};

FsResult load_window(FatVolume& volume, std::uint32_t sector);
FsResult flush_window(FatVolume& volume);
FsResult sync_volume(FatVolume& volume);
// First sector of a data cluster, or 0 for a cluster that does not exist.
std::uint32_t cluster_to_sector(const FatVolume& volume, std::uint32_t cluster);

}  // namespace dovrel
