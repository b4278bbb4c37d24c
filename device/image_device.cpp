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

void open_image_device_on(std::unique_ptr<SectorStore> store, std::uint32_t usable_mib) {
  current_device = std::make_unique<ImageDevice>();
  current_device->store = std::move(store);
  const std::uint64_t length = static_cast<std::uint64_t>(usable_mib) * 1048576u;
  current_device->store->set_length(length);
  current_device->sector_count = static_cast<std::uint32_t>(length / DeviceSectorSize);
}

DeviceResult read_sectors(std::uint8_t* buffer, std::uint32_t sector) {
  if (!current_device) return DeviceError;
  ImageDevice& device = *current_device;
  if (const auto cached = device.read_cache.sectors.find(sector);
      cached != device.read_cache.sectors.end()) {
    std::copy(cached->second.begin(), cached->second.end(), buffer);
    return DeviceOk;
  }
  const std::uint64_t position = static_cast<std::uint64_t>(sector) * DeviceSectorSize;
  const std::size_t got = device.store->read_at(position, buffer, DeviceSectorSize);
  // Nothing past the end of the file has been written: it reads as zeros.
  for (std::size_t i = got; i < DeviceSectorSize; ++i) buffer[i] = 0;
  if (device.read_cache.sectors.size() < SectorCache::MaxSectors) {
    std::copy(buffer, buffer + DeviceSectorSize, device.read_cache.sectors[sector].begin());
  }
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
  // The mark rises before the end-of-file test, so a refused write raises it too.
  const std::uint32_t last = first_sector + (count - 1u);
  if (device.highest_sector < last) device.highest_sector = last;
  const std::uint64_t position = static_cast<std::uint64_t>(first_sector) * DeviceSectorSize;
  try {
    if (position > device.store->length()) {
      device.write_failed = true;
      return DeviceError;
    }
    device.store->write_at(position, buffer, static_cast<std::size_t>(count) * DeviceSectorSize);
  } catch (const HostFileError& failure) {
    // What reached the file is unknown now: the copies of these sectors are dropped.
    for (std::uint32_t i = 0; i < count; ++i) device.read_cache.sectors.erase(first_sector + i);
    device.write_failed = true;
    show_warning("\"" + device.store->name() + "\": " + failure.description());
    return DeviceError;
  }
  if (!device.read_cache.sectors.empty()) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto cached = device.read_cache.sectors.find(first_sector + i);
      if (cached != device.read_cache.sectors.end()) {
        std::copy(buffer + i * DeviceSectorSize, buffer + (i + 1) * DeviceSectorSize,
                  cached->second.begin());
      }
    }
  }
  return DeviceOk;
}

DeviceResult query_device(std::uint8_t code, std::uint32_t* out) {
  if (!current_device) return DeviceError;
  switch (code) {
    case QuerySync:
      return DeviceOk;  // every write already went to the host file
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

bool close_image_device(bool with_checksum, const std::function<bool()>& stop,
                        std::uint32_t* checksum_out) {
  if (!current_device) return true;
  ImageDevice& device = *current_device;
  const std::uint64_t written =
      (static_cast<std::uint64_t>(device.highest_sector) + 1) * DeviceSectorSize;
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
