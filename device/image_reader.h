#pragma once
// An image that a build left behind, opened again to be read back through the engine. The file
// holds the volume up to its last written sector, perhaps followed by a 4-byte checksum; the
// device sees only the volume's part, and what lies behind it reads as zeros, as the sectors
// that were never written are.

#include <cstdint>
#include <memory>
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

// A device on `volume_bytes` bytes of the image file at `path`, from byte `start` on. None when
// the file cannot be opened; `error` then receives the host's description. Nothing is cut or
// appended: the device is dropped, not closed.
std::unique_ptr<ImageDevice> open_image_device_for_reading(const std::string& path,
                                                           std::uint64_t volume_bytes,
                                                           std::string* error = nullptr,
                                                           std::uint64_t start = 0);

}  // namespace dovrel
