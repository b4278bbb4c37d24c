#include "fat/dir_cursor.h"

#include "fat/dir_index.h"
#include "fat/fat_chain.h"
#include "platform/little_endian.h"

namespace dovrel {

namespace {

std::uint32_t cluster_bytes(const FatVolume& volume) {
  return std::uint32_t{volume.cluster_sectors} * SectorSize;
}

// Adds one cluster behind `last` and writes all its sectors with zeros. The window is left
// holding the new cluster's first sector, clean, so the next entry is valid without a read.
FsResult stretch_directory(FatVolume& volume, std::uint32_t last, std::uint32_t& added) {
  const std::uint32_t cluster = extend_chain(volume, last);
  if (cluster == ClusterNoneFree) return Denied;
  if (cluster == ClusterInvalid) return InternalError;
  if (cluster == ClusterDiskError) return DiskError;
  const std::uint32_t first = cluster_to_sector(volume, cluster);
  if (first == 0) return InternalError;
  if (flush_window(volume) != Ok) return DiskError;

  volume.window.fill(0);
  volume.window_sector = first;
  for (std::uint32_t i = 0; i < volume.cluster_sectors; ++i) {
    volume.window_dirty = 1;
    if (flush_window(volume) != Ok) return DiskError;
    ++volume.window_sector;
  }
  volume.window_sector = first;
  added = cluster;
  return Ok;
}

}  // namespace

FsResult dir_seek(DirCursor& cursor, std::uint32_t offset) {
  FatVolume& volume = *cursor.volume;
  if (offset % DirEntrySize != 0) return InternalError;
  cursor.offset = offset;
  std::uint32_t rest = offset;

  std::uint32_t cluster = cursor.start_cluster;
  if (cluster == 0 && volume.fat_kind == Fat32) cluster = volume.root_start;

  std::uint32_t base = 0;
  if (cluster == 0) {
    // The fixed root area of FAT12/16.
    if (offset / DirEntrySize >= volume.root_entry_count) return InternalError;
    base = volume.root_start;
    cursor.cluster = 0;
  } else {
    // One link per whole cluster before the offset: the walk is bounded by the offset, also
    // in a chain that loops.
    const std::uint32_t size = cluster_bytes(volume);
    while (rest >= size) {
      if (cluster < 2) return InternalError;
      const std::uint32_t next = read_fat_entry(volume, cluster);
      if (next == ClusterDiskError) return DiskError;
      if (next < 2 || next >= volume.fat_entry_count) return InternalError;
      cluster = next;
      rest -= size;
    }
    base = cluster_to_sector(volume, cluster);
    cursor.cluster = cluster;
  }
  if (base == 0) return InternalError;

  cursor.sector = base + rest / SectorSize;
  cursor.entry = volume.window.data() + rest % SectorSize;
  return Ok;
}

FsResult dir_next(DirCursor& cursor, bool stretch) {
  FatVolume& volume = *cursor.volume;
  const std::uint32_t offset = cursor.offset + DirEntrySize;
  if (cursor.sector == 0 || offset >= MaxDirBytes) return NoFile;

  if (offset % SectorSize == 0) {
    std::uint32_t sector = cursor.sector + 1;
    if (cursor.cluster == 0) {
      if (offset / DirEntrySize >= volume.root_entry_count) {
        cursor.sector = 0;
        return NoFile;
      }
    } else if (((offset / SectorSize) & (volume.cluster_sectors - 1u)) == 0) {
      // The cluster is finished: follow the chain, or end or stretch the directory.
      if (cursor.cluster < 2) return InternalError;
      std::uint32_t next = read_fat_entry(volume, cursor.cluster);
      if (next == 0 || next == ClusterInvalid) return InternalError;
      if (next == ClusterDiskError) return DiskError;
      if (next >= volume.fat_entry_count) {
        if (!stretch) {
          cursor.sector = 0;
          return NoFile;
        }
        if (const FsResult result = stretch_directory(volume, cursor.cluster, next);
            result != Ok) {
          return result;
        }
        dir_index_grown(cursor, next);
      }
      sector = cluster_to_sector(volume, next);
      cursor.cluster = next;
    }
    cursor.sector = sector;
  }

  cursor.entry = volume.window.data() + offset % SectorSize;
  cursor.offset = offset;
  return Ok;
}

namespace {

// The search for room from the cursor's entry on, with no free entry counted before it.
FsResult reserve_from(DirCursor& cursor, std::uint32_t count) {
  FatVolume& volume = *cursor.volume;
  // dir_next ends at 2 MiB at the latest, so the search is bounded even in a looping chain.
  std::uint32_t run = 0;
  for (;;) {
    if (load_window(volume, cursor.sector) != Ok) return DiskError;
    const std::uint8_t first = cursor.entry[0];
    if (first == EntryDeleted || first == EntryEnd) {
      if (++run == count) return Ok;
    } else {
      run = 0;
    }
    const FsResult result = dir_next(cursor, true);
    if (result == NoFile) return Denied;
    if (result != Ok) return result;
  }
}

}  // namespace

FsResult dir_reserve(DirCursor& cursor, std::uint32_t count) {
  if (count == 0) return InternalError;  // an empty run is a malformed request
  const DirIndex* index = dir_index_held(cursor);
  if (index == nullptr) {
    if (const FsResult result = dir_seek(cursor, 0); result != Ok) return result;
    return reserve_from(cursor, count);
  }
  // An indexed directory has no free entry before its end marker, so a search from the start
  // counts nothing until it gets there: it may as well start there, or on the last entry when
  // the directory is full up to its end.
  dir_index_seek(*index, cursor, index->end < index->span ? index->end : index->span - DirEntrySize);
  const FsResult result = reserve_from(cursor, count);
  if (result != Ok) dir_index_drop(cursor);
  return result;
}

std::uint32_t entry_cluster(const FatVolume& volume, const std::uint8_t* entry) {
  std::uint32_t cluster = load_le16(entry + dirent::ClusterLow);
  if (volume.fat_kind == Fat32) cluster |= std::uint32_t{load_le16(entry + dirent::ClusterHigh)} << 16;
  return cluster;
}

void set_entry_cluster(const FatVolume& volume, std::uint8_t* entry, std::uint32_t cluster) {
  store_le16(entry + dirent::ClusterLow, static_cast<std::uint16_t>(cluster));
  if (volume.fat_kind == Fat32) {
    store_le16(entry + dirent::ClusterHigh, static_cast<std::uint16_t>(cluster >> 16));
  }
}

}  // namespace dovrel
