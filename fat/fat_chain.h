#pragma once
// FAT entries of all three kinds, cluster chains and the free count.

#include <cstdint>

#include "fat/fat_volume.h"
#include "fat/fs_result.h"

namespace dovrel {

// Marker results of read_fat_entry and extend_chain.
inline constexpr std::uint32_t ClusterInvalid = 1;
inline constexpr std::uint32_t ClusterDiskError = 0xFFFFFFFF;
inline constexpr std::uint32_t ClusterNoneFree = 0;  // extend_chain only

std::uint32_t read_fat_entry(FatVolume& volume, std::uint32_t cluster);
FsResult write_fat_entry(FatVolume& volume, std::uint32_t cluster, std::uint32_t value);
FsResult free_chain(FatVolume& volume, std::uint32_t cluster);
std::uint32_t extend_chain(FatVolume& volume, std::uint32_t cluster);
// Mounts the volume when it is not mounted.
FsResult count_free_clusters(FatVolume& volume, std::uint32_t& free_out);

}  // namespace dovrel
