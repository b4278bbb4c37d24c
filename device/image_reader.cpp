#include "device/image_reader.h"

#include <algorithm>
#include <cstring>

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
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - position));
  return file_.read_at(start_ + position, buffer, wanted);
}

void ReadOnlyFileStore::write_at(std::uint64_t, const void*, std::size_t) {
  throw HostFileError(file_.path(), "the image is open for reading only");
}

bool open_image_device_for_reading(const std::string& path, std::uint64_t volume_bytes,
                                   std::string* error, std::uint64_t start) {
  current_device.reset();
  auto store = std::make_unique<ReadOnlyFileStore>();
  if (!store->open(path, error)) return false;
  const std::uint64_t file_length = store->length();
  const std::uint64_t available = file_length > start ? file_length - start : 0;
  store->keep(start, std::min(volume_bytes, available));
  current_device = std::make_unique<ImageDevice>();
  const std::uint64_t sectors = store->length() / DeviceSectorSize;
  current_device->sector_count =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, 0xFFFFFFFFu));
  current_device->writes = HeldBackWrites(store->length());
  current_device->store = std::move(store);
  return true;
}

DeviceResult read_sector_run(std::uint8_t* buffer, std::uint32_t first_sector,
                             std::uint32_t count) {
  if (!current_device || count == 0) return DeviceError;
  const std::uint64_t position = static_cast<std::uint64_t>(first_sector) * DeviceSectorSize;
  const std::size_t bytes = static_cast<std::size_t>(count) * DeviceSectorSize;
  const std::size_t got = current_device->store->read_at(position, buffer, bytes);
  std::memset(buffer + got, 0, bytes - got);
  return DeviceOk;
}

}  // namespace dovrel
