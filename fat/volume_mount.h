#pragma once
// Binding a volume to its device and mounting it on demand. The caller owns the volume and the
// device and hands the volume to every operation; "0:" stays the one drive a path may name, and
// means the volume the operation was handed.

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

// A short text for a refusal, in the user's words.
const char* mount_refusal_text(MountRefusal refusal);

// Reads and strips a "0:" prefix (path is advanced past it) and mounts `volume` when it is not
// mounted. NotEnabled for a volume bound to no device; a refused mount leaves the reason in
// volume.refusal.
FsResult locate_volume(FatVolume& volume, const char*& path);
FsResult locate_volume(FatVolume& volume, const char16_t*& path);
// Binds `volume` to `device` (or to none), unmounted, and, when a device is given, mounts it at
// once. The device must outlive the binding.
FsResult register_volume(FatVolume& volume, SectorDevice* device);
BootProbe probe_boot_sector(FatVolume& volume, std::uint32_t sector);

}  // namespace dovrel
