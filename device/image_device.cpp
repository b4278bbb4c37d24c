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
  current_device->length = static_cast<std::uint64_t>(usable_mib) * 1048576u;
  current_device->sector_count = static_cast<std::uint32_t>(current_device->length / DeviceSectorSize);
}

namespace {

std::uint64_t byte_of(std::uint32_t sector) {
  return static_cast<std::uint64_t>(sector) * DeviceSectorSize;
}

// Copies of sectors whose bytes on the file are unknown after a failed write are not trusted.
void forget_sectors(ImageDevice& device, std::uint32_t first_sector, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) device.read_cache.sectors.erase(first_sector + i);
}

// Writes the staged run out. A failure is raised; the run is dropped either way.
void write_staged(ImageDevice& device) {
  StagedRun& staged = device.staged;
  if (staged.bytes.empty()) return;
  const std::uint32_t first = staged.first_sector;
  const std::uint32_t count = staged.count();
  try {
    device.store->write_at(byte_of(first), staged.bytes.data(), staged.bytes.size());
  } catch (const HostFileError&) {
    // The first file whose bytes were in the run is named; a run of the volume's own sectors
    // only (a new directory's cluster) names none.
    device.held_back_lost = true;
    device.lost_source.clear();
    for (const auto& [sector, source] : staged.sources) {
      if (!source.empty()) {
        device.lost_source = source;
        break;
      }
    }
    staged.bytes.clear();
    staged.sources.clear();
    // A dirty copy is newer than the run and still due; the others are not trusted.
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto cached = device.read_cache.sectors.find(first + i);
      if (cached != device.read_cache.sectors.end() && !cached->second.dirty) {
        device.read_cache.sectors.erase(cached);
      }
    }
    device.write_failed = true;
    throw;
  }
  staged.bytes.clear();
  staged.sources.clear();
}

// Writes every dirty cached sector out, consecutive sectors joined into one write, in ascending
// order. A failure is raised.
void write_dirty(ImageDevice& device) {
  std::vector<std::uint32_t> dirty;
  for (const auto& [sector, cached] : device.read_cache.sectors) {
    if (cached.dirty) dirty.push_back(sector);
  }
  std::sort(dirty.begin(), dirty.end());
  std::vector<std::uint8_t> run;
  for (std::size_t i = 0; i < dirty.size();) {
    std::size_t end = i + 1;
    while (end < dirty.size() && dirty[end] == dirty[end - 1] + 1 &&
           end - i < StagedRun::MaxSectors) {
      ++end;
    }
    run.clear();
    for (std::size_t k = i; k < end; ++k) {
      const SectorBytes& bytes = device.read_cache.sectors[dirty[k]].bytes;
      run.insert(run.end(), bytes.begin(), bytes.end());
    }
    try {
      device.store->write_at(byte_of(dirty[i]), run.data(), run.size());
    } catch (const HostFileError&) {
      // FAT and directory sectors: the output itself is to blame.
      device.held_back_lost = true;
      device.lost_source.clear();
      device.write_failed = true;
      throw;
    }
    for (std::size_t k = i; k < end; ++k) device.read_cache.sectors[dirty[k]].dirty = false;
    i = end;
  }
}

void write_held_back(ImageDevice& device) {
  // The staged run first: a dirty copy of one of its sectors is the newer of the two.
  write_staged(device);
  write_dirty(device);
}

bool all_cached(const ImageDevice& device, std::uint32_t first_sector, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!device.read_cache.sectors.contains(first_sector + i)) return false;
  }
  return true;
}

}  // namespace

DeviceResult read_sectors(std::uint8_t* buffer, std::uint32_t sector) {
  if (!current_device) return DeviceError;
  ImageDevice& device = *current_device;
  if (const auto cached = device.read_cache.sectors.find(sector);
      cached != device.read_cache.sectors.end()) {
    std::copy(cached->second.bytes.begin(), cached->second.bytes.end(), buffer);
    return DeviceOk;
  }
  if (device.staged.holds(sector)) {
    const auto offset = static_cast<std::size_t>(sector - device.staged.first_sector) * DeviceSectorSize;
    std::copy_n(device.staged.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                DeviceSectorSize, buffer);
  } else {
    const std::size_t got = device.store->read_at(byte_of(sector), buffer, DeviceSectorSize);
    // Nothing past the end of the file has been written: it reads as zeros.
    for (std::size_t i = got; i < DeviceSectorSize; ++i) buffer[i] = 0;
  }
  if (device.read_cache.sectors.size() < SectorCache::MaxSectors) {
    std::copy(buffer, buffer + DeviceSectorSize, device.read_cache.sectors[sector].bytes.begin());
    device.read_cache.highest = std::max(device.read_cache.highest, sector);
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
  const std::uint32_t highest_before = device.highest_sector;
  if (device.highest_sector < last) device.highest_sector = last;
  const std::uint64_t position = byte_of(first_sector);
  const std::uint64_t end = position + static_cast<std::uint64_t>(count) * DeviceSectorSize;
  if (position > device.length) {
    device.write_failed = true;
    return DeviceError;
  }
  auto& cache = device.read_cache.sectors;
  if (device.write_behind && all_cached(device, first_sector, count)) {
    for (std::uint32_t i = 0; i < count; ++i) {
      CachedSector& cached = cache[first_sector + i];
      std::copy_n(buffer + static_cast<std::size_t>(i) * DeviceSectorSize, DeviceSectorSize,
                  cached.bytes.begin());
      cached.dirty = true;
    }
    device.length = std::max(device.length, end);
    return DeviceOk;
  }
  const std::size_t bytes = static_cast<std::size_t>(count) * DeviceSectorSize;
  try {
    StagedRun& staged = device.staged;
    if (device.write_behind && count <= StagedRun::MaxWriteSectors) {
      const std::uint32_t staged_end = staged.first_sector + staged.count();
      // Sectors between the run and this write that nothing has written yet still hold the
      // zeros of the new file: writing those zeros joins the two (a small file rarely fills its
      // last cluster). Nothing was written past the run if the mark stood on its last sector.
      const std::uint32_t gap = first_sector - staged_end;
      const bool appends = !staged.bytes.empty() && first_sector >= staged_end &&
                           gap <= StagedRun::MaxGapSectors && highest_before == staged_end - 1 &&
                           staged.count() + gap + count <= StagedRun::MaxSectors;
      if (appends) {
        staged.bytes.resize(staged.bytes.size() + static_cast<std::size_t>(gap) * DeviceSectorSize, 0);
      } else {
        write_staged(device);
        staged.first_sector = first_sector;
        staged.bytes.reserve(static_cast<std::size_t>(StagedRun::MaxSectors) * DeviceSectorSize);
      }
      if (staged.sources.empty() || staged.sources.back().second != device.write_source) {
        staged.sources.emplace_back(first_sector, device.write_source);
      }
      staged.bytes.insert(staged.bytes.end(), buffer, buffer + bytes);
    } else {
      write_staged(device);
      device.store->write_at(position, buffer, bytes);
    }
    device.length = std::max(device.length, end);
  } catch (const HostFileError& failure) {
    // What reached the file is unknown now: the copies of these sectors are dropped.
    forget_sectors(device, first_sector, count);
    device.write_failed = true;
    show_warning("\"" + device.store->name() + "\": " + failure.description());
    return DeviceError;
  }
  // The copies follow; the bytes are on their way to the file, so none of them is dirty now.
  if (!cache.empty() && first_sector <= device.read_cache.highest) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto cached = cache.find(first_sector + i);
      if (cached != cache.end()) {
        std::copy_n(buffer + static_cast<std::size_t>(i) * DeviceSectorSize, DeviceSectorSize,
                    cached->second.bytes.begin());
        cached->second.dirty = false;
      }
    }
  }
  return DeviceOk;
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
  if (current_device) current_device->write_source = source;
}

void set_write_behind(bool on) {
  if (!current_device) return;
  if (!on) write_held_back(*current_device);
  current_device->write_behind = on;
}

bool close_image_device(bool with_checksum, const std::function<bool()>& stop,
                        std::uint32_t* checksum_out) {
  if (!current_device) return true;
  ImageDevice& device = *current_device;
  // A failure here is raised to the build, which reports it: no warning besides, or the user
  // would read the host's cause twice.
  write_held_back(device);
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
