#include "device/sector_device.h"

#include "device/held_back_writes.h"

namespace dovrel {

DeviceResult write_sectors(SectorDevice& device, const std::uint8_t* buffer,
                           std::uint32_t first_sector, std::uint8_t count) {
  return device.write_sector_run(buffer, first_sector, count);
}

DeviceResult query_device(SectorDevice& device, std::uint8_t code, std::uint32_t* out) {
  switch (code) {
    case QuerySync:
      // Nothing to do before the close: held-back writes matter only to the finished image,
      // and the close writes them out or raises the failure that ends the build.
      return DeviceOk;
    case QuerySectorCount:
      *out = device.sector_count();
      return DeviceOk;
    case QuerySectorSize:
      *out = DeviceSectorSize;
      return DeviceOk;
    case QueryEraseBlockSize:
      *out = DeviceEraseBlockSize;
      return DeviceOk;
    default:
      return DeviceBadQuery;
  }
}

}  // namespace dovrel
