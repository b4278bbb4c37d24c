#pragma once
// Binding the volume to drive 0 and mounting it on demand.

#include <cstdint>

#include "fat/fat_volume.h"
#include "fat/fs_result.h"

namespace dovrel {

enum BootProbe : std::uint8_t {
  FatBootSector = 0,
  OtherBootRecord = 2,
  NoBootRecord = 3,
  ProbeFailed = 4,
};

// Which check refused the last mount. The result codes stay as they are; this says why a volume
// was refused, for messages and for tests that must know which check fired.
enum class MountRefusal : std::uint8_t {
  None,                  // the last mount succeeded (or none was tried)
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

// Why the most recent mount was refused; None after one that succeeded.
MountRefusal last_mount_refusal();
// A short text for a refusal, in the user's words.
const char* mount_refusal_text(MountRefusal refusal);

// Reads and strips a "0:" prefix (path is advanced past it), finds the volume of drive 0 and
// mounts it when it is not mounted. `volume_out` is set as soon as the slot is read.
FsResult locate_volume(const char*& path, FatVolume*& volume_out);
FsResult locate_volume(const char16_t*& path, FatVolume*& volume_out);
// Binds `volume` (or none) to drive 0 and, when given, mounts it at once.
FsResult register_volume(FatVolume* volume);
BootProbe probe_boot_sector(FatVolume& volume, std::uint32_t sector);

}  // namespace dovrel
