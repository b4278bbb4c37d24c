#include "fat/fat_file.h"

#include <algorithm>
#include <cstring>

#include "device/sector_device.h"
#include "fat/dir_cursor.h"
#include "fat/dir_search.h"
#include "fat/fat_chain.h"
#include "fat/fat_time.h"
#include "fat/name_buffer.h"
#include "fat/volume_mount.h"
#include "platform/little_endian.h"

namespace dovrel {

namespace {

bool file_is_valid(const FatFile& file) {
  return file.volume && file.volume->fat_kind != NotMounted &&
         file.volume->mount_id == file.mount_id;
}

FsResult latch(FatFile& file, FsResult failure) {
  file.error = failure;
  return failure;
}

}  // namespace

namespace {

template <typename PathUnit>
FsResult create_file_at(FatVolume& volume, FatFile& file, const PathUnit* path) {
  FsResult result = locate_volume(volume, path);
  if (result != Ok) {
    file.volume = nullptr;
    return result;
  }
  NameBufferScope names(volume);
  DirCursor cursor;
  cursor.volume = &volume;
  result = resolve_path(cursor, path);
  if (result == Ok) {
    if (cursor.name_status & NameIsStartDir) {
      result = InvalidName;
    } else if (cursor.entry_attributes & (AttrReadOnly | AttrDirectory)) {
      result = Denied;
    }
  } else if (result == NoFile) {
    result = dir_register(cursor);
  }
  if (result != Ok) {
    file.volume = nullptr;
    return result;
  }

  const FatTimestamp now = fat_timestamp();
  std::uint8_t* entry = cursor.entry;
  store_le32(entry + dirent::CreateTime, now);
  store_le32(entry + dirent::WriteTime, now);
  entry[dirent::Attributes] = AttrArchive;
  const std::uint32_t old_cluster = entry_cluster(volume, entry);
  set_entry_cluster(volume, entry, 0);
  store_le32(entry + dirent::Size, 0);
  volume.window_dirty = 1;
  const std::uint32_t entry_sector = volume.window_sector;
  const auto entry_offset = static_cast<std::uint32_t>(entry - volume.window.data());

  if (old_cluster != 0) {
    // An existing file is emptied: its chain goes, and the next allocation starts where it began.
    result = free_chain(volume, old_cluster);
    if (result != Ok) {
      file.volume = nullptr;
      return result;
    }
    result = load_window(volume, entry_sector);
    volume.alloc_hint = old_cluster - 1;
    if (result != Ok) {
      file.volume = nullptr;
      return result;
    }
  }

  file.volume = &volume;
  file.mount_id = volume.mount_id;
  file.first_cluster = 0;
  file.size = 0;
  file.dir_sector = entry_sector;
  file.dir_entry_offset = entry_offset;
  file.flags = WriteAccess | CreateAlways | Modified;
  file.error = 0;
  file.buffer_sector = 0;
  file.position = 0;
  file.buffer.fill(0);
  return Ok;
}

}  // namespace

FsResult create_file(FatVolume& volume, FatFile& file, const char* path) {
  return create_file_at(volume, file, path);
}

FsResult create_file(FatVolume& volume, FatFile& file, const char16_t* path) {
  return create_file_at(volume, file, path);
}

namespace {

// Whole sectors taken from the caller's data that are not on the device yet: runs in clusters
// that follow each other on the volume are joined, so a file on a fresh volume reaches the host
// in large writes rather than one per cluster.
struct PendingRun {
  const std::uint8_t* data = nullptr;
  std::uint32_t sector = 0;
  std::uint32_t count = 0;
};

// Large enough for the import's pieces, small enough that a failure loses little.
constexpr std::uint32_t MaxPendingSectors = 8192;

}  // namespace

FsResult write_file(FatFile& file, const std::uint8_t* data, std::uint32_t count,
                    std::uint32_t& written) {
  written = 0;
  if (!file_is_valid(file)) return InvalidObject;
  if (file.error != 0) return static_cast<FsResult>(file.error);
  if (!(file.flags & WriteAccess)) return Denied;
  FatVolume& volume = *file.volume;

  // A file never exceeds 4 GiB - 1 byte.
  count = std::min(count, 0xFFFFFFFFu - file.position);

  PendingRun pending;
  // Writes the pending run. When the device refuses it, the file ends where the run began: the
  // position, size and count of bytes taken are as if each cluster had been written on its own
  // and the first of the run had failed.
  const auto flush_pending = [&]() -> bool {
    if (pending.count == 0) return true;
    const DeviceResult result = volume.device->write_sector_run(pending.data, pending.sector, pending.count);
    const std::uint32_t bytes = pending.count * SectorSize;
    pending.count = 0;
    if (result == DeviceOk) return true;
    file.position -= bytes;
    file.size = file.position;
    written -= bytes;
    return false;
  };
  const auto fail = [&](FsResult failure) {
    // What was taken before the failure still goes out, as it would have cluster by cluster.
    if (!flush_pending()) return latch(file, DiskError);
    return latch(file, failure);
  };

  while (count > 0) {
    std::uint32_t step = 0;
    if (file.position % SectorSize == 0) {
      const std::uint32_t in_cluster =
          (file.position / SectorSize) & (volume.cluster_sectors - 1u);
      if (in_cluster == 0) {
        std::uint32_t next = 0;
        if (file.position == 0) {
          next = file.first_cluster != 0 ? file.first_cluster : extend_chain(volume, 0);
        } else {
          next = extend_chain(volume, file.cluster);
        }
        if (next == ClusterNoneFree) break;  // the volume is full: the call takes what fitted
        if (next == ClusterInvalid) return fail(InternalError);
        if (next == ClusterDiskError) return fail(DiskError);
        file.cluster = next;
        if (file.first_cluster == 0) file.first_cluster = next;
      }
      if (file.flags & BufferDirty) {
        if (!flush_pending()) return latch(file, DiskError);
        if (write_sectors(*volume.device, file.buffer.data(), file.buffer_sector, 1) != DeviceOk) {
          return latch(file, DiskError);
        }
        file.flags &= static_cast<std::uint8_t>(~BufferDirty);
      }
      const std::uint32_t base = cluster_to_sector(volume, file.cluster);
      if (base == 0) return fail(InternalError);
      const std::uint32_t sector = base + in_cluster;

      if (count >= SectorSize) {
        // Whole sectors go straight from the caller's data.
        const std::uint32_t run =
            std::min<std::uint32_t>(count / SectorSize, volume.cluster_sectors - in_cluster);
        const bool joins = pending.count != 0 && pending.sector + pending.count == sector &&
                           pending.count + run <= MaxPendingSectors;
        if (joins) {
          pending.count += run;
        } else {
          if (!flush_pending()) return latch(file, DiskError);
          pending = {data, sector, run};
        }
        if (file.buffer_sector - sector < run) {
          std::memcpy(file.buffer.data(), data + (file.buffer_sector - sector) * SectorSize,
                      SectorSize);
          file.flags &= static_cast<std::uint8_t>(~BufferDirty);
        }
        step = run * SectorSize;
      } else {
        if (!flush_pending()) return latch(file, DiskError);
        if (file.buffer_sector != sector) {
          if (file.position < file.size) {
            if (volume.device->read_sectors(file.buffer.data(), sector) != DeviceOk) {
              return latch(file, DiskError);
            }
          } else {
            // A fresh last sector: what lies behind the file's end is zeros, not old buffer bytes.
            file.buffer.fill(0);
          }
          file.buffer_sector = sector;
        }
      }
    }
    if (step == 0) {
      const std::uint32_t in_sector = file.position % SectorSize;
      step = std::min(SectorSize - in_sector, count);
      std::memcpy(file.buffer.data() + in_sector, data, step);
      file.flags |= BufferDirty;
    }
    file.position += step;
    data += step;
    file.size = std::max(file.size, file.position);
    written += step;
    count -= step;
  }
  if (!flush_pending()) return latch(file, DiskError);
  file.flags |= Modified;
  return Ok;
}

FsResult close_file(FatFile& file) {
  if (!file_is_valid(file)) return InvalidObject;
  if (!(file.flags & Modified)) return Ok;
  FatVolume& volume = *file.volume;
  if (file.flags & BufferDirty) {
    if (write_sectors(*volume.device, file.buffer.data(), file.buffer_sector, 1) != DeviceOk) {
      return DiskError;
    }
    file.flags &= static_cast<std::uint8_t>(~BufferDirty);
  }
  const FatTimestamp now = fat_timestamp();
  const FsResult loaded = load_window(volume, file.dir_sector);
  if (loaded != Ok) return loaded;
  std::uint8_t* entry = volume.window.data() + file.dir_entry_offset;
  entry[dirent::Attributes] |= AttrArchive;
  set_entry_cluster(volume, entry, file.first_cluster);
  store_le32(entry + dirent::Size, file.size);
  store_le32(entry + dirent::WriteTime, now);
  store_le16(entry + dirent::AccessDate, 0);
  volume.window_dirty = 1;
  const FsResult synced = sync_volume(volume);
  file.flags &= static_cast<std::uint8_t>(~Modified);
  return synced;
}

}  // namespace dovrel
