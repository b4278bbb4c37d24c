#include "fat/fat_chain.h"

#include "fat/dir_index.h"
#include "fat/volume_mount.h"
#include "platform/little_endian.h"

namespace dovrel {

namespace {

inline constexpr std::uint32_t Fat32EntryMask = 0x0FFFFFFF;

// Loads the FAT sector that holds byte `offset` of the first FAT copy; `position` receives the
// byte's place in the window.
FsResult load_fat_byte(FatVolume& volume, std::uint32_t offset, std::size_t& position) {
  position = offset % SectorSize;
  return load_window(volume, volume.fat_start + offset / SectorSize);
}

// A known free count is one that is not above the number of clusters.
bool free_count_known(const FatVolume& volume) {
  return volume.free_clusters <= volume.fat_entry_count - 2;
}

}  // namespace

std::uint32_t read_fat_entry(FatVolume& volume, std::uint32_t cluster) {
  if (cluster >= volume.fat_entry_count) return ClusterInvalid;
  std::size_t at = 0;
  switch (static_cast<FatKind>(volume.fat_kind)) {
    case Fat12: {
      // 12 bits over two bytes, which may lie in two sectors.
      const std::uint32_t offset = cluster + cluster / 2;
      if (load_fat_byte(volume, offset, at) != Ok) return ClusterDiskError;
      const std::uint32_t low = volume.window[at];
      if (load_fat_byte(volume, offset + 1, at) != Ok) return ClusterDiskError;
      const std::uint32_t word = low | (std::uint32_t{volume.window[at]} << 8);
      return (cluster & 1) != 0 ? word >> 4 : word & 0xFFF;
    }
    case Fat16:
      if (load_fat_byte(volume, cluster * 2, at) != Ok) return ClusterDiskError;
      return load_le16(&volume.window[at]);
    case Fat32:
      if (load_fat_byte(volume, cluster * 4, at) != Ok) return ClusterDiskError;
      return load_le32(&volume.window[at]) & Fat32EntryMask;
    case NotMounted:
      break;
  }
  return ClusterInvalid;
}

FsResult write_fat_entry(FatVolume& volume, std::uint32_t cluster, std::uint32_t value) {
  if (cluster < 2 || cluster >= volume.fat_entry_count) return InternalError;
  std::size_t at = 0;
  FsResult result = Ok;
  switch (static_cast<FatKind>(volume.fat_kind)) {
    case Fat12: {
      const std::uint32_t offset = cluster + cluster / 2;
      const bool odd = (cluster & 1) != 0;
      if ((result = load_fat_byte(volume, offset, at)) != Ok) return result;
      // The byte shared with the neighbouring entry keeps the neighbour's half.
      volume.window[at] = odd ? static_cast<std::uint8_t>(((value & 0x0F) << 4) |
                                                          (volume.window[at] & 0x0F))
                              : static_cast<std::uint8_t>(value);
      volume.window_dirty = 1;
      if ((result = load_fat_byte(volume, offset + 1, at)) != Ok) return result;
      volume.window[at] = odd ? static_cast<std::uint8_t>(value >> 4)
                              : static_cast<std::uint8_t>((volume.window[at] & 0xF0) |
                                                          ((value >> 8) & 0x0F));
      volume.window_dirty = 1;
      return Ok;
    }
    case Fat16:
      if ((result = load_fat_byte(volume, cluster * 2, at)) != Ok) return result;
      store_le16(&volume.window[at], static_cast<std::uint16_t>(value));
      volume.window_dirty = 1;
      return Ok;
    case Fat32: {
      if ((result = load_fat_byte(volume, cluster * 4, at)) != Ok) return result;
      // The high 4 bits are not part of the entry and are kept as they are.
      const std::uint32_t kept = load_le32(&volume.window[at]) & ~Fat32EntryMask;
      store_le32(&volume.window[at], kept | (value & Fat32EntryMask));
      volume.window_dirty = 1;
      return Ok;
    }
    case NotMounted:
      break;
  }
  return InternalError;
}

FsResult free_chain(FatVolume& volume, std::uint32_t cluster) {
  if (cluster < 2 || cluster >= volume.fat_entry_count) return InternalError;
  // A released cluster may come back as another directory or as file data.
  dir_index_drop_all(volume);
  // Every pass but the last frees one cluster whose entry was not free, and a freed cluster ends
  // the walk when it is met again, so even a looping chain ends within fat_entry_count - 1
  // passes. The bound guards that reasoning.
  for (std::uint32_t pass = 0; pass < volume.fat_entry_count - 1; ++pass) {
    const std::uint32_t next = read_fat_entry(volume, cluster);
    if (next == 0) return Ok;  // the rest is free already
    if (next == ClusterInvalid) return InternalError;
    if (next == ClusterDiskError) return DiskError;
    if (const FsResult result = write_fat_entry(volume, cluster, 0); result != Ok) return result;
    // An unknown count stays unknown and does not mark the information sector.
    if (volume.free_clusters < volume.fat_entry_count - 2) {
      ++volume.free_clusters;
      volume.info_state |= InfoChanged;
    }
    if (next >= volume.fat_entry_count) return Ok;  // end of the chain
    cluster = next;
  }
  return InternalError;
}

std::uint32_t extend_chain(FatVolume& volume, std::uint32_t cluster) {
  const std::uint32_t entry_count = volume.fat_entry_count;
  std::uint32_t start = 0;
  if (cluster == 0) {
    start = volume.alloc_hint;
    if (start == 0 || start >= entry_count) start = 1;
  } else {
    if (cluster < 2) return ClusterInvalid;
    const std::uint32_t entry = read_fat_entry(volume, cluster);
    if (entry == ClusterDiskError) return ClusterDiskError;
    if (entry < 2) return ClusterInvalid;
    if (entry < entry_count) return entry;  // the chain already goes on
    start = cluster;
  }

  // From start + 1 to the end, then from 2 up to start itself: at most entry_count - 2 reads.
  std::uint32_t found = start;
  for (;;) {
    ++found;
    if (found >= entry_count) {
      found = 2;
      if (start < 2) return ClusterNoneFree;
    }
    const std::uint32_t entry = read_fat_entry(volume, found);
    if (entry == 0) break;
    if (entry == ClusterInvalid || entry == ClusterDiskError) return entry;
    if (found == start) return ClusterNoneFree;
  }

  FsResult result = write_fat_entry(volume, found, 0xFFFFFFFF);
  if (result == Ok && cluster != 0) result = write_fat_entry(volume, cluster, found);
  if (result != Ok) return result == DiskError ? ClusterDiskError : ClusterInvalid;

  volume.alloc_hint = found;
  if (free_count_known(volume)) --volume.free_clusters;
  volume.info_state |= InfoChanged;
  return found;
}

FsResult count_free_clusters(FatVolume& volume, std::uint32_t& free_out) {
  const char* path = "0:";
  if (const FsResult result = locate_volume(volume, path); result != Ok) return result;
  if (free_count_known(volume)) {
    free_out = volume.free_clusters;
    return Ok;
  }

  std::uint32_t count = 0;
  FsResult result = Ok;
  if (volume.fat_kind == Fat12) {
    for (std::uint32_t cluster = 2; cluster < volume.fat_entry_count; ++cluster) {
      const std::uint32_t entry = read_fat_entry(volume, cluster);
      if (entry == ClusterDiskError) { result = DiskError; break; }
      if (entry == ClusterInvalid) { result = InternalError; break; }
      if (entry == 0) ++count;
    }
  } else {
    // Entries 0 and 1 are never 0, so the walk may start at the first byte of the FAT.
    const bool fat32 = volume.fat_kind == Fat32;
    const std::uint32_t entry_bytes = fat32 ? 4 : 2;
    std::uint32_t sector = volume.fat_start;
    std::size_t at = SectorSize;
    for (std::uint32_t entry = 0; entry < volume.fat_entry_count; ++entry) {
      if (at == SectorSize) {
        if (load_window(volume, sector++) != Ok) { result = DiskError; break; }
        at = 0;
      }
      const std::uint32_t value = fat32 ? load_le32(&volume.window[at]) & Fat32EntryMask
                                        : load_le16(&volume.window[at]);
      if (value == 0) ++count;
      at += entry_bytes;
    }
  }
  free_out = count;
  // A count cut short by an error is reported but not kept: kept, it would be trusted by every
  // later count and written to the FAT32 information sector as if it were true.
  if (result == Ok) {
    volume.free_clusters = count;
    volume.info_state |= InfoChanged;
  }
  return result;
}

}  // namespace dovrel
