/*
 * Carries a volume's sectors to an output file and finishes that file at the close. Reads look at
 * the held-back writes before the store, and volume writes pass through them. Callers count
 * sectors from the start of the volume, while the written map, the fill and the checksum count
 * from the start of the file, base_sector earlier. The close has to come last, since it releases
 * the store and later reads and writes then return DeviceError.
 */
#include "device/image_device.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/little_endian.h"

namespace dovrel {

namespace {

void show_warning(const ImageDevice& device, const std::string& text) {
  if (device.warning_sink) {
    device.warning_sink(text);
  } else {
    std::cerr << text << '\n';
  }
}

// The whole output file: the device's store, or the file its volume view lies in.
SectorStore& whole_file(ImageDevice& device) {
  if (device.base_sector == 0) return *device.store;
  // The unchecked cast relies on place_volume_at, which sets base_sector together with wrapping
  // the store. A nonzero base_sector over any other store would make this undefined behaviour.
  return static_cast<OffsetStore&>(*device.store).file();
}

// Writes the fill into every sector of the file below `end_sector` that nothing wrote, in large
// blocks. False when `stop` asked to stop between two of them.
bool write_fill(ImageDevice& device, std::uint64_t end_sector, const std::function<bool()>& stop) {
  SectorStore& file = whole_file(device);
  const std::vector<std::uint8_t> block = [&] {
    // Borrowed for its size alone: 100 sectors give a block of 51200 bytes, and a gap of 3 sectors
    // then takes one write of 1536.
    std::vector<std::uint8_t> bytes = checksum_block(end_sector * DeviceSectorSize);
    std::fill(bytes.begin(), bytes.end(), device.fill);
    return bytes;
  }();
  bool stopped = false;
  // The walk over the gaps can't be broken off from inside, so once stopped is set the remaining
  // gaps fall through without a write.
  device.written.for_each_gap(end_sector, [&](std::uint64_t first, std::uint64_t count) {
    std::uint64_t position = first * DeviceSectorSize;
    const std::uint64_t end = (first + count) * DeviceSectorSize;
    while (!stopped && position < end) {
      if (stop && stop()) {
        stopped = true;
        break;
      }
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - position));
      file.write_at(position, block.data(), size);
      position += size;
    }
  });
  return !stopped;
}

}  // namespace

// The sum wraps at 32 bits and is handed on from block to block. One to three bytes left over at
// the end are ignored, so each block but the last must be a multiple of 4 long.
std::uint32_t add_words(std::uint32_t sum, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i + 4 <= count; i += 4) sum += load_le32(bytes + i);
  return sum;
}

std::vector<std::uint8_t> checksum_block(std::uint64_t summed_bytes) {
  // Large blocks: the sum is the same word sum as if the image were read sector by sector.
  constexpr std::uint64_t LargestBlock = 4 * 1024 * 1024;
  // Empty for zero bytes, which would keep a loop stepping by its size from advancing. The close
  // is clear of that, as its output is at least one sector.
  return std::vector<std::uint8_t>(static_cast<std::size_t>(std::min(LargestBlock, summed_bytes)));
}

std::unique_ptr<ImageDevice> open_image_device(const std::string& path, std::uint32_t usable_mib,
                                               std::string* error, const std::string& shown_name) {
  auto file = std::make_unique<HostFileStore>();
  if (!file->create(path, error)) return nullptr;
  file->show_as(shown_name);
  return open_image_device_on(std::move(file), usable_mib);
}

std::unique_ptr<ImageDevice> open_image_device_on(std::unique_ptr<SectorStore> store,
                                                  std::uint32_t usable_mib) {
  // One MiB is 2048 sectors, so 64 MiB gives 131072. The product is 32 bits wide and wraps from
  // 2097152 MiB on.
  return open_image_device_of(std::move(store), usable_mib * (1048576u / DeviceSectorSize));
}

std::unique_ptr<ImageDevice> open_image_device_of(std::unique_ptr<SectorStore> store,
                                                  std::uint32_t sectors) {
  auto device = std::make_unique<ImageDevice>();
  device->store = std::move(store);
  // The file is not sized: the device knows its length, and the file grows as sectors are
  // written. A drive without sparse files would otherwise need room for the whole volume.
  device->writes = HeldBackWrites(std::uint64_t{sectors} * DeviceSectorSize);
  device->sectors = sectors;
  return device;
}

// Call this before the first volume write: sectors already in the store would stay at the front of
// the file while later reads look behind base_sector.
void place_volume_at(ImageDevice& device, std::uint32_t base_sector) {
  // A second wrap would make whole_file return the inner view instead of the file.
  if (base_sector == 0 || device.base_sector != 0) return;
  device.store = std::make_unique<OffsetStore>(std::move(device.store),
                                               std::uint64_t{base_sector} * DeviceSectorSize);
  device.base_sector = base_sector;
}

void write_front_sectors(ImageDevice& device, const std::uint8_t* bytes, std::uint32_t first_sector,
                         std::uint32_t count) {
  // Front sectors must end at or before the volume. With base_sector 8, sectors 6 and 7 are
  // written, but a run of 2 from sector 7 is dropped without a report.
  if (!device.store || first_sector + count > device.base_sector) return;
  whole_file(device).write_at(std::uint64_t{first_sector} * DeviceSectorSize, bytes,
                              std::size_t{count} * DeviceSectorSize);
  if (device.fill != 0) device.written.add(first_sector, count);
}

// The mark is a sector number, hence the 1: base_sector 2048 and highest sector 99 give 2148
// sectors, 1099776 bytes.
std::uint64_t cut_output_bytes(const ImageDevice& device) {
  return (std::uint64_t{device.base_sector} + device.highest_sector() + 1) * DeviceSectorSize;
}

DeviceResult ImageDevice::read_sectors(std::uint8_t* buffer, std::uint32_t sector) {
  if (!store) return DeviceError;
  if (writes.read(sector, buffer)) return DeviceOk;
  const std::size_t got =
      store->read_at(static_cast<std::uint64_t>(sector) * DeviceSectorSize, buffer, DeviceSectorSize);
  // Nothing past the end of the file has been written: it reads as zeros.
  for (std::size_t i = got; i < DeviceSectorSize; ++i) buffer[i] = 0;
  // Copied after the zeros are in place, so that a sector beyond the file's end is kept whole.
  writes.keep_copy(sector, buffer);
  return DeviceOk;
}

DeviceResult ImageDevice::read_sector_run(std::uint8_t* buffer, std::uint32_t first_sector,
                                          std::uint32_t count) {
  if (!store || count == 0) return DeviceError;
  const std::uint64_t position = static_cast<std::uint64_t>(first_sector) * DeviceSectorSize;
  const std::size_t bytes = static_cast<std::size_t>(count) * DeviceSectorSize;
  const std::size_t got = store->read_at(position, buffer, bytes);
  std::memset(buffer + got, 0, bytes - got);
  // This must follow the zeroing, because held sectors can lie past the end of the file and would
  // be wiped.
  writes.overlay(buffer, first_sector, count);
  return DeviceOk;
}

DeviceResult ImageDevice::write_sector_run(const std::uint8_t* buffer, std::uint32_t first_sector,
                                           std::uint32_t count) {
  if (!store || count == 0) return DeviceError;
  try {
    if (writes.write(*store, buffer, first_sector, count)) {
      // Recorded even while the bytes are only held back. The fill has to be set before the first
      // write, or sectors written earlier would count as gaps and be filled over.
      if (fill != 0) written.add(std::uint64_t{base_sector} + first_sector, count);
      return DeviceOk;
    }
  } catch (const HostFileError& failure) {
    // The failure may belong to an older staged run that this write pushed out; writes.lost() then
    // names those sectors.
    show_warning(*this, "\"" + store->name() + "\": " + failure.description());
  }
  // Reached by a host failure and also by a write refused for starting past the length, which
  // shows no warning.
  write_failed = true;
  return DeviceError;
}

void set_write_source(ImageDevice& device, const std::string& source) {
  device.writes.set_source(source);
}

void set_write_behind(ImageDevice& device, bool on) {
  if (!device.store) return;
  try {
    device.writes.set_holding(*device.store, on);
  } catch (const HostFileError&) {
    device.write_failed = true;
    throw;
  }
}

// False means that stop ended the work: the store is released with the file unfinished. A store
// that is already gone counts as closed.
bool close_image_device(ImageDevice& device, bool with_checksum,
                        const std::function<bool()>& stop, std::uint32_t* checksum_out) {
  if (!device.store) return true;
  // A failure here is raised to the build, which reports it: no warning besides, or the user
  // would read the host's cause twice.
  try {
    // Comes first because the checksum reads the file directly and would miss sectors still held
    // back.
    device.writes.write_out(*device.store);
  } catch (const HostFileError&) {
    device.write_failed = true;
    throw;
  }
  SectorStore& file = whole_file(device);
  std::uint64_t output_bytes = cut_output_bytes(device);
  if (device.fill != 0) {
    if (device.fill_to_end) {
      // With base_sector 8, 256 sectors and highest sector 99, the output grows from 108 to 264
      // sectors. The larger value is taken since writes may have gone past the volume's end.
      output_bytes = std::max(
          output_bytes, (std::uint64_t{device.base_sector} + device.sectors) * DeviceSectorSize);
    }
    // Filled before the sum is taken, so the checksum covers the fill bytes too.
    if (!write_fill(device, output_bytes / DeviceSectorSize, stop)) {
      device.store.reset();
      return false;
    }
  }
  std::uint64_t final_length = output_bytes;
  if (with_checksum) {
    device.checksum = 0;
    std::vector<std::uint8_t> block = checksum_block(output_bytes);
    // 10 MiB are summed as 4, 4 and 2. Each piece is whole sectors, so no word is split between
    // two blocks.
    for (std::uint64_t position = 0; position < output_bytes; position += block.size()) {
      if (stop && stop()) {
        device.store.reset();
        return false;
      }
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), output_bytes - position));
      const std::size_t got = file.read_at(position, block.data(), want);
      // Bytes past the end of the file count as zero.
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(got),
                block.begin() + static_cast<std::ptrdiff_t>(want), 0);
      device.checksum = add_words(device.checksum, block.data(), want);
    }
    std::uint8_t tail[ChecksumBytes];
    store_le32(tail, device.checksum);
    // The checksum lies right behind the bytes it covers and is not part of its own sum.
    file.write_at(output_bytes, tail, sizeof tail);
    final_length = output_bytes + sizeof tail;
    if (checksum_out) *checksum_out = device.checksum;
  }
  // The writes may end short of this length, as the highest sector also counts refused ones.
  file.set_length(final_length);
  device.store->close();
  device.store.reset();
  return true;
}

}  // namespace dovrel
