#include "device/image_device.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "platform/little_endian.h"

namespace dovrel {

std::unique_ptr<ImageDevice> current_device;

namespace {

DeviceWarningSink& warning_sink() {
  static DeviceWarningSink sink;
  return sink;
}

SectorStoreWrapper& store_wrapper() {
  static SectorStoreWrapper wrapper;
  return wrapper;
}

void show_warning(const std::string& text) {
  if (warning_sink()) {
    warning_sink()(text);
  } else {
    std::cerr << text << '\n';
  }
}

// The checksum pass reads the image back in large blocks; the sum is the same word sum as if it
// were read sector by sector.
constexpr std::size_t ChecksumBlock = 4 * 1024 * 1024;

}  // namespace

void set_device_warning_sink(DeviceWarningSink sink) { warning_sink() = std::move(sink); }

void set_sector_store_wrapper(SectorStoreWrapper wrapper) { store_wrapper() = std::move(wrapper); }

std::uint32_t add_words(std::uint32_t sum, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i + 4 <= count; i += 4) sum += load_le32(bytes + i);
  return sum;
}

bool open_image_device(const std::string& path, std::uint32_t usable_mib, std::string* error,
                       const std::string& shown_name) {
  auto file = std::make_unique<HostFileStore>();
  if (!file->create(path, error)) {
    current_device.reset();
    return false;
  }
  file->show_as(shown_name);
  std::unique_ptr<SectorStore> store = std::move(file);
  if (store_wrapper()) store = store_wrapper()(std::move(store));
  open_image_device_on(std::move(store), usable_mib);
  return true;
}

void open_image_device(HostFile file, std::uint32_t usable_mib, const std::string& shown_name) {
  auto held = std::make_unique<HostFileStore>();
  held->adopt(std::move(file));
  held->show_as(shown_name);
  std::unique_ptr<SectorStore> store = std::move(held);
  if (store_wrapper()) store = store_wrapper()(std::move(store));
  open_image_device_on(std::move(store), usable_mib);
}

void open_image_device_on(std::unique_ptr<SectorStore> store, std::uint32_t usable_mib) {
  current_device = std::make_unique<ImageDevice>();
  current_device->store = std::move(store);
  // The file is not sized: the device knows its length, and the file grows as sectors are
  // written. A drive without sparse files would otherwise need room for the whole volume.
  const std::uint64_t length = static_cast<std::uint64_t>(usable_mib) * 1048576u;
  current_device->writes = HeldBackWrites(length);
  current_device->sector_count = static_cast<std::uint32_t>(length / DeviceSectorSize);
}

DeviceResult read_sectors(std::uint8_t* buffer, std::uint32_t sector) {
  if (!current_device) return DeviceError;
  ImageDevice& device = *current_device;
  if (device.writes.read(sector, buffer)) return DeviceOk;
  const std::size_t got = device.store->read_at(
      static_cast<std::uint64_t>(sector) * DeviceSectorSize, buffer, DeviceSectorSize);
  // Nothing past the end of the file has been written: it reads as zeros.
  for (std::size_t i = got; i < DeviceSectorSize; ++i) buffer[i] = 0;
  device.writes.keep_copy(sector, buffer);
  return DeviceOk;
}

DeviceResult write_sectors(const std::uint8_t* buffer, std::uint32_t first_sector,
                           std::uint8_t count) {
  return write_sector_run(buffer, first_sector, count);
}

DeviceResult write_sector_run(const std::uint8_t* buffer, std::uint32_t first_sector,
                              std::uint32_t count) {
  if (!current_device || count == 0) return DeviceError;
  ImageDevice& device = *current_device;
  try {
    if (device.writes.write(*device.store, buffer, first_sector, count)) return DeviceOk;
  } catch (const HostFileError& failure) {
    show_warning("\"" + device.store->name() + "\": " + failure.description());
  }
  device.write_failed = true;
  return DeviceError;
}

DeviceResult query_device(std::uint8_t code, std::uint32_t* out) {
  if (!current_device) return DeviceError;
  switch (code) {
    case QuerySync:
      // Nothing to do before the close: held-back writes matter only to the finished image,
      // and the close writes them out or raises the failure that ends the build.
      return DeviceOk;
    case QuerySectorCount:
      *out = current_device->sector_count;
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

void set_write_source(const std::string& source) {
  if (current_device) current_device->writes.set_source(source);
}

void set_write_behind(bool on) {
  if (!current_device) return;
  ImageDevice& device = *current_device;
  try {
    device.writes.set_holding(*device.store, on);
  } catch (const HostFileError&) {
    device.write_failed = true;
    throw;
  }
}

bool close_image_device(bool with_checksum, const std::function<bool()>& stop,
                        std::uint32_t* checksum_out) {
  if (!current_device) return true;
  ImageDevice& device = *current_device;
  // A failure here is raised to the build, which reports it: no warning besides, or the user
  // would read the host's cause twice.
  try {
    device.writes.write_out(*device.store);
  } catch (const HostFileError&) {
    device.write_failed = true;
    throw;
  }
  const std::uint64_t written =
      (static_cast<std::uint64_t>(device.highest_sector()) + 1) * DeviceSectorSize;
  std::uint64_t final_length = written;
  if (with_checksum) {
    device.checksum = 0;
    std::vector<std::uint8_t> block(ChecksumBlock);
    for (std::uint64_t position = 0; position < written; position += ChecksumBlock) {
      if (stop && stop()) {
        release_image_device();
        return false;
      }
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(ChecksumBlock, written - position));
      const std::size_t got = device.store->read_at(position, block.data(), want);
      // Bytes past the end of the file count as zero.
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(got),
                block.begin() + static_cast<std::ptrdiff_t>(want), 0);
      device.checksum = add_words(device.checksum, block.data(), want);
    }
    std::uint8_t tail[4];
    store_le32(tail, device.checksum);
    device.store->write_at(written, tail, sizeof tail);
    final_length = written + sizeof tail;
    if (checksum_out) *checksum_out = device.checksum;
  }
  device.store->set_length(final_length);
  device.store->close();
  current_device.reset();
  return true;
}

void release_image_device() noexcept { current_device.reset(); }

}  // namespace dovrel
