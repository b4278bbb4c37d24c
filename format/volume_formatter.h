#pragma once
// Lays a fresh, empty FAT12/16/32 volume over the whole device a volume is bound to.

#include <array>
#include <cstdint>

#include "fat/fat_volume.h"
#include "fat/fs_result.h"

namespace dovrel {

// cluster_bytes: 0 for an automatic choice, else a power of two from 512 to 65536.
// Results: Ok, DiskError, FormatAborted, InvalidParameter. `volume` is left not mounted,
// whatever the result; the next operation on it mounts what was written.
FsResult format_volume(FatVolume& volume, std::uint32_t cluster_bytes);

// The layout the formatter would choose for T sectors, without writing anything; for the tests
// and for messages.
struct FormatLayout {
  FsResult result = FormatAborted;
  std::uint8_t fat_kind = 0;
  std::uint32_t cluster_sectors = 0;  // n
  std::uint32_t reserved_sectors = 0; // R
  std::uint32_t fat_sectors = 0;      // F
  std::uint32_t root_sectors = 0;     // D
  std::uint32_t clusters = 0;         // C
};
FormatLayout plan_volume_layout(std::uint32_t total_sectors, std::uint32_t cluster_bytes,
                                std::uint32_t alignment = 1);

}  // namespace dovrel
