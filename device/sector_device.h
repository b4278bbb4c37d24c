#pragma once
// What the engine and the formatter need of a device: sectors read one at a time, runs of
// sectors written, the device's length. A volume holds the device it sits on (FatVolume::device),
// so nothing below the build finds its device anywhere else, and two volumes on two devices can
// be worked on at once. ImageDevice is the device of every build and read-back; a test hands in
// an ImageDevice on a stand-in store (MemoryStore, a store that fails on purpose).

#include <cstdint>

namespace dovrel {

enum DeviceResult : std::uint8_t {
  DeviceOk = 0,
  DeviceError = 1,
  DeviceBadQuery = 4,
};

enum DeviceQuery : std::uint8_t {
  QuerySync = 0,
  QuerySectorCount = 1,
  QuerySectorSize = 2,
  QueryEraseBlockSize = 3,
};

inline constexpr std::uint32_t DeviceEraseBlockSize = 0x20000;

class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  // The device's length in 512-byte sectors.
  virtual std::uint32_t sector_count() const = 0;
  // One sector into `buffer`; what was never written reads as zeros.
  virtual DeviceResult read_sectors(std::uint8_t* buffer, std::uint32_t sector) = 0;
  // `count` sectors from `first_sector` on, read once and not kept: a file's contents, which
  // kept would crowd out the FAT and directory sectors. Sectors past the end read as zeros.
  virtual DeviceResult read_sector_run(std::uint8_t* buffer, std::uint32_t first_sector,
                                       std::uint32_t count) = 0;
  // `count` sectors from `first_sector` on; a file's contiguous clusters reach the host in one
  // write.
  virtual DeviceResult write_sector_run(const std::uint8_t* buffer, std::uint32_t first_sector,
                                        std::uint32_t count) = 0;
};

// The described forms: a write of at most 255 sectors, and the device's queries.
DeviceResult write_sectors(SectorDevice& device, const std::uint8_t* buffer,
                           std::uint32_t first_sector, std::uint8_t count);
DeviceResult query_device(SectorDevice& device, std::uint8_t code, std::uint32_t* out);

}  // namespace dovrel
