#pragma once
// An image that a build left behind, opened again to be read back through the engine. The file
// holds the volume up to its last written sector, perhaps followed by a 4-byte checksum; the
// device sees only the volume's part, and what lies behind it reads as zeros, as the sectors
// that were never written are.

#include <cstdint>
#include <string>

#include "device/image_device.h"
#include "device/sector_store.h"
#include "platform/host_file.h"

namespace dovrel {

// An existing file, read only. Its length is the volume's part of the file; a write is refused
// as a host error, so the device reports it and nothing reaches the file.
class ReadOnlyFileStore final : public SectorStore {
 public:
  // False when the file cannot be opened; `error` then receives the host's description.
  bool open(const std::string& path, std::string* error);
  // The bytes that belong to the volume: `length` bytes from `start` on (a volume may lie deep
  // inside a dump of a whole memory).
  void keep(std::uint64_t start, std::uint64_t length) {
    start_ = start;
    length_ = length;
  }
  const std::string& name() const override { return file_.path(); }
  std::uint64_t length() const override { return length_; }
  void set_length(std::uint64_t length) override;
  std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count) override;
  void write_at(std::uint64_t position, const void* buffer, std::size_t count) override;
  void close() override { file_.close(); }

 private:
  HostFile file_;
  std::uint64_t start_ = 0;
  std::uint64_t length_ = 0;
};

// Makes a device on `volume_bytes` bytes of the image file at `path`, from byte `start` on, the
// current one. False, with no device, when the file cannot be opened; `error` then receives the
// host's description. Close it with release_image_device: nothing is cut or appended.
bool open_image_device_for_reading(const std::string& path, std::uint64_t volume_bytes,
                                   std::string* error = nullptr, std::uint64_t start = 0);

// Reads `count` sectors from `first_sector` on straight from the store, past the sector cache:
// file contents are read once, and kept they would crowd out the FAT and directory sectors.
// Sectors behind the end of the store read as zeros.
DeviceResult read_sector_run(std::uint8_t* buffer, std::uint32_t first_sector,
                             std::uint32_t count);

}  // namespace dovrel
