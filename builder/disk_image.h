#pragma once
// The output of a build as the geometry asks for it: the volume alone, or a disk image with a
// master boot record in front of it; the sectors that nothing writes holding the fill byte.

#include <cstdint>
#include <memory>

#include "builder/volume_geometry.h"
#include "device/image_device.h"
#include "fat/fat_volume.h"

namespace dovrel {

// A build's device on `store`, a volume of `volume_sectors` sectors: placed at the geometry's partition
// start when the image is partitioned, the geometry's fill written at the close into every
// sector nothing wrote (to the volume's end with `full_size`). Without either it is the device
// open_image_device_of gives.
std::unique_ptr<ImageDevice> open_disk_image(std::unique_ptr<SectorStore> store,
                                             std::uint32_t volume_sectors,
                                             const VolumeGeometry& geometry, bool full_size);

// The partition table in front of the formatted, mounted `volume` on its device, when the
// device places the volume behind one: one entry spanning the volume as its boot sector declares
// it, the disk signature the volume's serial number (so a rebuild gives the same bytes). False
// when the boot sector cannot be read; a host failure is raised.
bool write_master_boot_record(ImageDevice& device, const FatVolume& volume);

}  // namespace dovrel
