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

// Reads and strips a "0:" prefix (path is advanced past it), finds the volume of drive 0 and
// mounts it when it is not mounted. `volume_out` is set as soon as the slot is read.
FsResult locate_volume(const char*& path, FatVolume*& volume_out);
// Binds `volume` (or none) to drive 0 and, when given, mounts it at once.
FsResult register_volume(FatVolume* volume);
BootProbe probe_boot_sector(FatVolume& volume, std::uint32_t sector);

}  // namespace dovrel
