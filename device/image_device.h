#pragma once
// The sector store on the output file. It remembers the highest sector written and, at close,
// cuts the file behind it and may append the 32-bit word sum of everything before.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/held_back_writes.h"
#include "device/sector_store.h"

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

struct ImageDevice {
  std::uint32_t sector_count = 0;
  std::uint32_t sector_size = DeviceSectorSize;
  std::unique_ptr<SectorStore> store;  // the output file, or a stand-in in tests
  std::uint32_t checksum = 0;
  // Some write was refused or failed: the image lacks a sector it was meant to hold, even where
  // the writer went on (the formatter's FAT32 backups are written best effort).
  bool write_failed = false;
  // Copies of read sectors, held-back writes, the highest sector written and the device's
  // length. Holding back is off when a device opens, and a build turns it on once the volume is
  // formatted: a failure then shows when the write really goes out.
  HeldBackWrites writes;

  // The highest sector written so far (refused writes included); the close cuts behind it.
  std::uint32_t highest_sector() const { return writes.highest_sector(); }
  // The device's length in bytes: the volume's, or further where a write reached past it. The
  // file holds only what was written (a drive without sparse files, FAT32 with its 4 GiB limit,
  // never has to hold the whole volume); the close sets its final length.
  std::uint64_t length() const { return writes.length(); }
};

// The one device between open_image_device and close_image_device.
extern std::unique_ptr<ImageDevice> current_device;

// Where a host write error is shown to the user (the front end's warning box); the device then
// answers DeviceError. Without a sink the warning goes to standard error.
using DeviceWarningSink = std::function<void(const std::string& text)>;
void set_device_warning_sink(DeviceWarningSink sink);

// A seam for tests of the whole build: when set, open_image_device hands the output file's store
// to it and keeps the store it returns (a stand-in in front of the file that fails on purpose).
// Unset in every real run.
using SectorStoreWrapper =
    std::function<std::unique_ptr<SectorStore>(std::unique_ptr<SectorStore> file)>;
void set_sector_store_wrapper(SectorStoreWrapper wrapper);

// Creates the output file (emptying an existing one) and makes it the current device, a volume
// of usable_mib MiB; the file grows only as far as sectors are written. False, with no device, when the file cannot be created; `error` then receives
// the host's description. Warnings name the file `shown_name` when one is given.
bool open_image_device(const std::string& path, std::uint32_t usable_mib,
                       std::string* error = nullptr, const std::string& shown_name = {});
// The same on a file the caller has just created and holds (see create_unique_host_file).
void open_image_device(HostFile file, std::uint32_t usable_mib, const std::string& shown_name);
// Makes a device on `store` (a volume of usable_mib MiB) the current one: an image in memory, or a
// test's stand-in that fails on purpose.
void open_image_device_on(std::unique_ptr<SectorStore> store, std::uint32_t usable_mib);
DeviceResult read_sectors(std::uint8_t* buffer, std::uint32_t sector);
DeviceResult write_sectors(const std::uint8_t* buffer, std::uint32_t first_sector,
                           std::uint8_t count);
// The same for a run of any length: a file's contiguous clusters reach the host in one write.
DeviceResult write_sector_run(const std::uint8_t* buffer, std::uint32_t first_sector,
                              std::uint32_t count);
DeviceResult query_device(std::uint8_t code, std::uint32_t* out);
// Names the source file whose bytes the following writes carry ("" for the volume's own FAT and
// directory sectors), so that a held-back write that fails later is charged to the right file.
void set_write_source(const std::string& source);
// Turns holding back writes on or off (off when a device opens). Turning it off first writes
// out what is held, and raises a HostFileError when the store refuses it. Held-back writes
// assume a new store: a sector that nothing wrote reads as zeros.
void set_write_behind(bool on);
// Writes out what was held back (in ascending sector order), cuts the file behind the highest
// sector written, appends the checksum when asked (its value goes to `checksum_out` when given),
// closes it. A failure of any of these is raised as a HostFileError (a held-back write that fails
// is also shown as a warning), and the device stays open for release_image_device. Summing a
// large image takes a while: `stop`, when given, is asked between blocks, and a true answer
// releases the device as it stands and answers false.
bool close_image_device(bool with_checksum, const std::function<bool()>& stop = {},
                        std::uint32_t* checksum_out = nullptr);
// Closes the output file as it stands, without cutting or checksum: for a build that a host
// error ended, so that the file is not left open.
void release_image_device() noexcept;

// The word sum the checksum is made of: the sum, modulo 2^32, of the little-endian 32-bit words.
std::uint32_t add_words(std::uint32_t sum, const std::uint8_t* bytes, std::size_t count);

}  // namespace dovrel
