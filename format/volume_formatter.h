#pragma once
// Lays a fresh, empty FAT12/16/32 volume over the whole device a volume is bound to.

#include <array>
#include <cstdint>
#include <optional>

#include "fat/fat_volume.h"
#include "fat/fs_result.h"

namespace dovrel {

// The root directory of FAT12/16 unless another size is asked for, and what a sector holds.
inline constexpr std::uint32_t DefaultRootEntries = 512;
inline constexpr std::uint32_t EntriesPerSector = 16;
// The root entry count is a 16-bit field of whole sectors' entries.
inline constexpr std::uint32_t MaxRootEntries = 65520;
// The largest alignment: 16 MiB, in sectors.
inline constexpr std::uint32_t MaxAlignSectors = 32768;

// What a caller may choose of the volume; each left at its default, the formatter chooses as it
// always has.
struct FormatChoices {
  std::uint32_t cluster_bytes = 0;   // 0: chosen from the volume's size
  FatKind fat_kind = NotMounted;     // NotMounted: as the cluster count calls for
  std::uint8_t fat_copies = 1;       // 1 or 2
  std::uint32_t root_entries = 0;    // FAT12/16, rounded up to whole sectors; 0: 512
  std::optional<std::uint32_t> serial;  // none: the clock's stamp at format time
  std::uint32_t hidden_sectors = 0;  // sectors of the disk in front of the volume (a partition's start)
  // A power of two of sectors that the FAT area and the data area start on multiples of
  // (an erase block); 0 or 1: none, or the device's erase block where it names one.
  std::uint32_t align_sectors = 0;
};

// cluster_bytes: 0 for an automatic choice, else a power of two from 512 to 65536.
// Results: Ok, DiskError, FormatAborted, InvalidParameter. `volume` is left not mounted,
// whatever the result; the next operation on it mounts what was written.
FsResult format_volume(FatVolume& volume, std::uint32_t cluster_bytes);
// The same with the choices a caller made; InvalidParameter also when a FAT type asked for
// cannot hold the volume (plan_volume_layout says with how many clusters).
FsResult format_volume(FatVolume& volume, const FormatChoices& choices);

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
  std::uint32_t fat_copies = 1;
};
FormatLayout plan_volume_layout(std::uint32_t total_sectors, std::uint32_t cluster_bytes,
                                std::uint32_t alignment = 1);
// The same with the choices a caller made. A FAT type asked for that cannot hold the volume is
// InvalidParameter, with the type, the cluster size and the cluster count of the last try.
FormatLayout plan_volume_layout(std::uint32_t total_sectors, const FormatChoices& choices);

}  // namespace dovrel
