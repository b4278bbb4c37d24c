/*
 * Places a build's volume on its device, and later derives the partition table from the boot
 * sector the formatter wrote.
 */
#include "builder/disk_image.h"

#include "fat/boot_sector_layout.h"
#include "fat/partition_table.h"

namespace dovrel {

std::unique_ptr<ImageDevice> open_disk_image(std::unique_ptr<SectorStore> store,
                                             std::uint32_t volume_sectors,
                                             const VolumeGeometry& geometry, bool full_size) {
  std::unique_ptr<ImageDevice> device = open_image_device_of(std::move(store), volume_sectors);
  if (geometry.partitioned) place_volume_at(*device, geometry.partition_start);
  device->fill = geometry.fill;
  device->fill_to_end = full_size;
  return device;
}

bool write_master_boot_record(ImageDevice& device, const FatVolume& volume) {
  // A volume that starts at sector 0 leaves no room for a table, so writing nothing counts as
  // success.
  if (device.base_sector == 0) return true;
  SectorBytes boot_sector{};
  // Sector 0 is counted from the volume's start here, so this reads its boot sector, not the
  // table's place.
  if (device.read_sectors(boot_sector.data(), 0) != DeviceOk) return false;
  const auto kind = static_cast<FatKind>(volume.fat_kind);
  PartitionEntry entry;
  entry.first_sector = device.base_sector;
  entry.sector_count = boot::total_sectors(boot_sector.data());
  entry.type = partition_type_for(kind, entry.first_sector, entry.sector_count);
  SectorBytes table{};
  // FAT32 keeps the serial at another boot sector offset than FAT12 and FAT16.
  write_partition_table(table.data(), entry, boot::serial(kind == Fat32).load(boot_sector.data()));
  write_front_sectors(device, table.data(), 0, 1);
  return true;
}

}  // namespace dovrel
