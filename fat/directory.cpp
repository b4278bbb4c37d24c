/*
 * Opens, looks up and creates directories by path. Both path encodings share one template per
 * operation, which locates the volume, keeps a NameBufferScope alive and lets resolve_path walk a
 * DirCursor. Creation builds on the cursor a failed lookup leaves: its start cluster is the
 * parent, and dir_register enters the new name there. All steps share the volume's one sector
 * window, so entry pointers hold only until it moves.
 */
#include "fat/directory.h"

#include <cstring>

#include "fat/dir_search.h"
#include "fat/fat_chain.h"
#include "fat/fat_time.h"
#include "fat/name_buffer.h"
#include "fat/volume_mount.h"
#include "platform/little_endian.h"

namespace dovrel {

namespace {

template <typename PathUnit>
FsResult open_directory_at(FatVolume& volume, DirCursor& cursor, const PathUnit* path) {
  FsResult result = locate_volume(volume, path);
  if (result != Ok) {
    cursor.volume = nullptr;
    return result;
  }
  cursor.volume = &volume;
  NameBufferScope names(volume);
  result = resolve_path(cursor, path);
  if (result == Ok) {
    // The start directory has no entry to read a cluster from. Otherwise start_cluster still names
    // the directory searched and must change before dir_seek rewinds.
    if (!(cursor.name_status & NameIsStartDir)) {
      if (cursor.entry_attributes & AttrDirectory) {
        cursor.start_cluster = entry_cluster(volume, cursor.entry);
      } else {
        result = NoPath;  // the path names a file
      }
    }
    if (result == Ok) result = dir_seek(cursor, 0);
  }
  // Only the last segment can be missing with NoFile; an open reports that like a missing parent.
  if (result == NoFile) result = NoPath;
  if (result != Ok) cursor.volume = nullptr;
  return result;
}

template <typename PathUnit>
FsResult look_up_path_at(FatVolume& volume, const PathUnit* path, PathEntry& found) {
  FsResult result = locate_volume(volume, path);
  if (result != Ok) return result;
  NameBufferScope names(volume);
  DirCursor cursor;
  cursor.volume = &volume;
  result = resolve_path(cursor, path);
  if (result != Ok) return result;
  if (cursor.name_status & NameIsStartDir) {
    found = PathEntry{AttrDirectory, 0, 0};
  } else {
    // The offset comes from the entry's place in the window, so the third 32-byte entry of a
    // sector gives 64.
    found = PathEntry{cursor.entry_attributes, cursor.sector,
                      static_cast<std::uint32_t>(cursor.entry - volume.window.data())};
  }
  return Ok;
}

// The cluster is allocated and written before its entry is registered, so no entry ever names an
// unprepared cluster and earlier failures only have a cluster to release.
template <typename PathUnit>
FsResult make_directory_at(FatVolume& volume, const PathUnit* path) {
  FsResult result = locate_volume(volume, path);
  if (result != Ok) return result;
  NameBufferScope names(volume);
  DirCursor cursor;
  cursor.volume = &volume;
  result = resolve_path(cursor, path);
  if (result == Ok) return Exists;
  if (result != NoFile) return result;

  const std::uint32_t cluster = extend_chain(volume, 0);
  if (cluster == ClusterNoneFree) {
    result = Denied;
  } else if (cluster == ClusterInvalid) {
    result = InternalError;
  } else if (cluster == ClusterDiskError) {
    result = DiskError;
  } else {
    result = flush_window(volume);  // the window serves as the scratch sector below
  }
  const FatTimestamp now = fat_timestamp();
  if (result != Ok) {
    free_chain(volume, cluster);  // refuses at once when nothing was allocated
    return result;
  }

  const std::uint32_t first_sector = cluster_to_sector(volume, cluster);
  std::uint8_t* const window = volume.window.data();
  volume.window.fill(0);
  std::uint8_t* dot = window;
  std::memset(dot, ' ', 11);
  dot[0] = '.';
  dot[dirent::Attributes] = AttrDirectory;
  store_le32(dot + dirent::WriteTime, now);
  set_entry_cluster(volume, dot, cluster);
  std::uint8_t* dot_dot = window + DirEntrySize;
  std::memcpy(dot_dot, dot, DirEntrySize);
  dot_dot[1] = '.';
  std::uint32_t parent = cursor.start_cluster;
  // A FAT32 root has a real cluster number, but a dot-dot entry leading to the root must hold 0.
  if (volume.fat_kind == Fat32 && parent == volume.root_start) parent = 0;
  set_entry_cluster(volume, dot_dot, parent);

  // Pass 0 writes the dot entries already in the window, later passes zeros. Old bytes left in any
  // sector could be read as entries, since a zero first byte ends a directory.
  for (std::uint32_t k = 0; k < volume.cluster_sectors; ++k) {
    if (k > 0) volume.window.fill(0);
    volume.window_sector = first_sector + k;
    volume.window_dirty = 1;
    if (flush_window(volume) != Ok) {
      // The window holds only scratch bytes of the cluster being given up; left dirty, the
      // release would fail on writing them back again and the cluster would stay allocated.
      volume.window_dirty = 0;
      volume.window_sector = NoSector;
      free_chain(volume, cluster);
      return DiskError;
    }
  }

  result = dir_register(cursor);
  if (result != Ok) {
    free_chain(volume, cluster);
    return result;
  }
  std::uint8_t* entry = cursor.entry;
  store_le32(entry + dirent::WriteTime, now);
  set_entry_cluster(volume, entry, cluster);
  entry[dirent::Attributes] = AttrDirectory;
  // The entry was edited in place in the window, so it reaches the device only if marked dirty
  // before the sync.
  volume.window_dirty = 1;
  return sync_volume(volume);
}

}  // namespace

FsResult open_directory(FatVolume& volume, DirCursor& cursor, const char* path) {
  return open_directory_at(volume, cursor, path);
}
FsResult open_directory(FatVolume& volume, DirCursor& cursor, const char16_t* path) {
  return open_directory_at(volume, cursor, path);
}
FsResult make_directory(FatVolume& volume, const char* path) {
  return make_directory_at(volume, path);
}
FsResult make_directory(FatVolume& volume, const char16_t* path) {
  return make_directory_at(volume, path);
}
FsResult look_up_path(FatVolume& volume, const char* path, PathEntry& found) {
  return look_up_path_at(volume, path, found);
}
FsResult look_up_path(FatVolume& volume, const char16_t* path, PathEntry& found) {
  return look_up_path_at(volume, path, found);
}

}  // namespace dovrel
