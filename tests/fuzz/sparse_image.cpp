/*
 * Converts between a sector image and its records; loading leaves sectors without a record
 * untouched, so a saved image comes back whole only in a store that starts zeroed.
 */
#include "tests/fuzz/sparse_image.h"

#include <algorithm>
#include <array>

#include "device/image_device.h"
#include "platform/little_endian.h"

namespace dovrel::fuzz {

void load_sparse_image(const std::uint8_t* data, std::size_t size, SectorStore& store) {
  const std::uint64_t sectors = store.length() / DeviceSectorSize;
  if (sectors == 0) return;
  // A tail of 4 bytes or fewer carries no sector data and is dropped: at size 517 the second pass
  // stops, as 520 < 517 fails.
  for (std::size_t at = 0; at + 4 < size; at += RecordBytes) {
    const std::uint32_t sector = load_le32(data + at);
    std::array<std::uint8_t, DeviceSectorSize> bytes{};
    std::copy(data + at + 4, data + std::min(size, at + RecordBytes), bytes.begin());
    // When two records land on the same sector, the later one wins.
    store.write_at((sector % sectors) * DeviceSectorSize, bytes.data(), bytes.size());
  }
}

std::vector<std::uint8_t> save_sparse_image(ImageDevice& device) {
  std::vector<std::uint8_t> records;
  for (std::uint32_t sector = 0; sector <= device.highest_sector(); ++sector) {
    std::array<std::uint8_t, DeviceSectorSize> bytes{};
    // A failed read ends the loop, keeping the records gathered so far.
    if (device.read_sectors(bytes.data(), sector) != DeviceOk) break;
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) continue;
    std::uint8_t number[4];
    store_le32(number, sector);
    records.insert(records.end(), number, number + 4);
    records.insert(records.end(), bytes.begin(), bytes.end());
  }
  return records;
}

}  // namespace dovrel::fuzz
