#pragma once
// The sector store on the output file. It remembers the highest sector written and, at close,
// cuts the file behind it and may append the 32-bit word sum of everything before.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/held_back_writes.h"
#include "device/sector_device.h"
#include "device/sector_store.h"
#include "device/written_runs.h"

namespace dovrel {

// Where a host write error is shown to the user (the front end's warning box); the device then
// answers DeviceError. Without a sink the warning goes to standard error.
using DeviceWarningSink = std::function<void(const std::string& text)>;

// The device of one build or one read-back, owned by whoever opened it. Its store goes with the
// close (or with the device): afterwards every read and write answers DeviceError.
struct ImageDevice final : SectorDevice {
  std::uint32_t sectors = 0;  // the device's length in sectors
  std::unique_ptr<SectorStore> store;  // the output file, or a stand-in in tests
  std::uint32_t checksum = 0;
  // Some write was refused or failed: the image lacks a sector it was meant to hold, even where
  // the writer went on (the formatter's FAT32 backups are written best effort).
  bool write_failed = false;
  // Copies of read sectors, held-back writes, the highest sector written and the device's
  // length. Holding back is off when a device opens, and a build turns it on once the volume is
  // formatted: a failure then shows when the write really goes out.
  HeldBackWrites writes;
  DeviceWarningSink warning_sink;
  // The sectors of the file in front of the volume (a disk image's partition table and the gap
  // behind it); place_volume_at sets it. The volume's sectors are numbered from its own start.
  std::uint32_t base_sector = 0;
  // What the close writes into every sector of the file that nothing wrote, up to the last one
  // written, or with `fill_to_end` up to the volume's end. Set before the first write. 0 leaves
  // them unwritten: they read as zeros, and take no room where the host has holes.
  std::uint8_t fill = 0;
  bool fill_to_end = false;
  WrittenRuns written;  // in file sectors; kept only where there is a fill to write

  // The highest sector written so far (refused writes included); the close cuts behind it.
  std::uint32_t highest_sector() const { return writes.highest_sector(); }
  // The device's length in bytes: the volume's, or further where a write reached past it. The
  // file holds only what was written (a drive without sparse files, FAT32 with its 4 GiB limit,
  // never has to hold the whole volume); the close sets its final length.
  std::uint64_t length() const { return writes.length(); }

  std::uint32_t sector_count() const override { return sectors; }
  DeviceResult read_sectors(std::uint8_t* buffer, std::uint32_t sector) override;
  DeviceResult read_sector_run(std::uint8_t* buffer, std::uint32_t first_sector,
                               std::uint32_t count) override;
  DeviceResult write_sector_run(const std::uint8_t* buffer, std::uint32_t first_sector,
                                std::uint32_t count) override;
};

// Creates the output file (emptying an existing one) and opens a device on it, a volume of
// usable_mib MiB; the file grows only as far as sectors are written. None when the file cannot
// be created; `error` then receives the host's description. Warnings name the file `shown_name`
// when one is given.
std::unique_ptr<ImageDevice> open_image_device(const std::string& path, std::uint32_t usable_mib,
                                               std::string* error = nullptr,
                                               const std::string& shown_name = {});
// A device on `store` (a volume of usable_mib MiB): an image in memory, or a test's stand-in
// that fails on purpose.
std::unique_ptr<ImageDevice> open_image_device_on(std::unique_ptr<SectorStore> store,
                                                  std::uint32_t usable_mib);
// The same for a volume of exactly `sectors` sectors.
std::unique_ptr<ImageDevice> open_image_device_of(std::unique_ptr<SectorStore> store,
                                                  std::uint32_t sectors);
// Puts the volume `base_sector` sectors into the file: every volume sector is read and written
// there, and the sectors in front of it are written by write_front_sectors. Before the first write.
void place_volume_at(ImageDevice& device, std::uint32_t base_sector);
// Writes `count` sectors of the file in front of the volume from `first_sector` on, at once (a
// partition table). A failure is raised as a HostFileError.
void write_front_sectors(ImageDevice& device, const std::uint8_t* bytes, std::uint32_t first_sector,
                         std::uint32_t count);
// The length of the output cut behind its last written sector: the sectors in front of the
// volume and the volume's up to the highest written.
std::uint64_t cut_output_bytes(const ImageDevice& device);
// Names the source file whose bytes the following writes carry ("" for the volume's own FAT and
// directory sectors), so that a held-back write that fails later is charged to the right file.
void set_write_source(ImageDevice& device, const std::string& source);
// Turns holding back writes on or off (off when a device opens). Turning it off first writes
// out what is held, and raises a HostFileError when the store refuses it. Held-back writes
// assume a new store: a sector that nothing wrote reads as zeros.
void set_write_behind(ImageDevice& device, bool on);
// Writes out what was held back (in ascending sector order), writes the fill into the sectors
// nothing wrote, cuts the file behind the highest sector written (or the volume's end, with
// `fill_to_end` and a fill), appends the checksum of the whole file when asked (its value goes
// to `checksum_out` when given), closes it. A failure of any of these is raised as a
// HostFileError (a held-back write that fails is also shown as a warning), and the store stays
// open until the device goes. Summing or filling a large image takes a while: `stop`, when
// given, is asked between blocks, and a true answer closes the store as it stands and answers
// false. A device without a store (closed already) answers true.
bool close_image_device(ImageDevice& device, bool with_checksum,
                        const std::function<bool()>& stop = {},
                        std::uint32_t* checksum_out = nullptr);

// The checksum a build may append behind the volume: 4 bytes, little-endian. A rule of the image
// file, not of FAT: it lives here, the lowest layer that both the build and the read-back use.
inline constexpr std::size_t ChecksumBytes = 4;

// The word sum the checksum is made of: the sum, modulo 2^32, of the little-endian 32-bit words.
std::uint32_t add_words(std::uint32_t sum, const std::uint8_t* bytes, std::size_t count);
// What the checksum of `summed_bytes` is read into, a block at a time: 4 MiB, or less when that
// is all there is, so that a small image does not clear a block far larger than itself.
std::vector<std::uint8_t> checksum_block(std::uint64_t summed_bytes);

}  // namespace dovrel
