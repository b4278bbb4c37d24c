/*
 * Opens an existing image for reading and builds a device over one window of it. Opening takes the
 * whole file as the window; keep() then narrows it to the volume, and reads are clamped to it and
 * shifted by its start. The device's sizes come from the narrowed length, so keep() has to run
 * first.
 */
#include "device/image_reader.h"

#include <algorithm>

namespace dovrel {

bool ReadOnlyFileStore::open(const std::string& path, std::string* error) {
  if (!file_.open(path, HostFile::Mode::Read, error)) return false;
  length_ = file_.length();
  return true;
}

void ReadOnlyFileStore::set_length(std::uint64_t) {
  throw HostFileError(file_.path(), "the image is open for reading only");
}

std::size_t ReadOnlyFileStore::read_at(std::uint64_t position, void* buffer, std::size_t count) {
  if (position >= length_) return 0;
  // The check above keeps this subtraction from wrapping. With length 1000, 512 bytes wanted at
  // 900 become 100.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - position));
  return file_.read_at(start_ + position, buffer, wanted);
}

void ReadOnlyFileStore::write_at(std::uint64_t, const void*, std::size_t) {
  throw HostFileError(file_.path(), "the image is open for reading only");
}

std::unique_ptr<ImageDevice> open_image_device_for_reading(const std::string& path,
                                                           std::uint64_t volume_bytes,
                                                           std::string* error,
                                                           std::uint64_t start) {
  auto store = std::make_unique<ReadOnlyFileStore>();
  if (!store->open(path, error)) return nullptr;
  const std::uint64_t file_length = store->length();
  // A start at or past the file's end gives an empty window instead of a wrapped, huge length.
  const std::uint64_t available = file_length > start ? file_length - start : 0;
  store->keep(start, std::min(volume_bytes, available));
  auto device = std::make_unique<ImageDevice>();
  const std::uint64_t sectors = store->length() / DeviceSectorSize;
  device->sectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, 0xFFFFFFFFu));
  device->writes = HeldBackWrites(store->length());
  // Moved last, because the sizes above are still read through `store`.
  device->store = std::move(store);
  return device;
}

}  // namespace dovrel
