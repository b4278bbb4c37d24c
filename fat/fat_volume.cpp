#include "fat/fat_volume.h"

#include "fat/boot_sector_layout.h"
#include "fat/dir_index.h"

namespace dovrel {

FsResult load_window(FatVolume& volume, std::uint32_t sector) {
  if (sector == volume.window_sector) return Ok;
  if (flush_window(volume) != Ok) return DiskError;
  // Until the read has succeeded the window holds no sector: a failed or partial read must not
  // leave the old sector number on changed bytes.
  volume.window_sector = NoSector;
  if (volume.device == nullptr ||
      volume.device->read_sectors(volume.window.data(), sector) != DeviceOk) return DiskError;
  volume.window_sector = sector;
  return Ok;
}

FsResult flush_window(FatVolume& volume) {
  if (!volume.window_dirty) return Ok;
  if (volume.device == nullptr) return DiskError;
  // A directory sector changed outside a registration makes what is known of it stale.
  dir_index_check_window(volume);
  if (write_sectors(*volume.device, volume.window.data(), volume.window_sector, 1) != DeviceOk) {
    return DiskError;
  }
  volume.window_dirty = 0;
  // A FAT sector is mirrored into every further copy; those writes are best effort.
  if (volume.window_sector - volume.fat_start < volume.fat_sectors) {
    std::uint32_t mirror = volume.window_sector;
    for (std::uint8_t copy = 1; copy < volume.fat_copies; ++copy) {
      mirror += volume.fat_sectors;
      write_sectors(*volume.device, volume.window.data(), mirror, 1);
    }
  }
  return Ok;
}

FsResult sync_volume(FatVolume& volume) {
  if (flush_window(volume) != Ok || volume.device == nullptr) return DiskError;
  if (volume.fat_kind == Fat32 && volume.info_state == InfoChanged) {
    info::fill(volume.window.data(), volume.free_clusters, volume.alloc_hint);
    volume.window_sector = volume.volume_start + 1;
    write_sectors(*volume.device, volume.window.data(), volume.window_sector, 1);
    volume.info_state = InfoInStep;
  }
  std::uint32_t unused = 0;
  if (query_device(*volume.device, QuerySync, &unused) != DeviceOk) return DiskError;
  return Ok;
}

std::uint32_t cluster_to_sector(const FatVolume& volume, std::uint32_t cluster) {
  if (cluster - 2 >= volume.fat_entry_count - 2) return 0;
  return (cluster - 2) * volume.cluster_sectors + volume.data_start;
}

}  // namespace dovrel
