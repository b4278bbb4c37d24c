#pragma once
// Reads a volume straight from the device, past the engine's window, so that tests check what
// a reader of the image would find: use it after a sync.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fat/fat_volume.h"
#include "tests/support/temp_image.h"

namespace dovrel::testing {

class VolumeReader {
 public:
  using Entry = std::array<std::uint8_t, 32>;
  using Bytes = std::vector<std::uint8_t>;

  VolumeReader(TempImage& image, const FatVolume& volume) : image_(image), v_(volume) {}

  Bytes sector(std::uint32_t number);
  // The FAT entry of `cluster` in the first FAT.
  std::uint32_t fat(std::uint32_t cluster);
  // The clusters of the chain from `first`, in order, up to its end or a number out of range.
  std::vector<std::uint32_t> chain(std::uint32_t first);
  // The clusters whose FAT entry is not 0.
  std::uint32_t used_clusters();
  std::uint32_t first_sector(std::uint32_t cluster);
  std::uint32_t root_first_sector();
  // The sectors of the directory at `cluster` (0: the root), in order.
  std::vector<std::uint32_t> directory_sectors(std::uint32_t cluster);
  // Every entry of the directory at `cluster` (0: the root), in order.
  std::vector<Entry> entries(std::uint32_t cluster);
  // The short entry named `short_name` (11-byte 8.3 form) before the directory's end marker.
  std::optional<Entry> find(std::uint32_t dir_cluster, std::string_view short_name);
  std::uint32_t cluster_of(const Entry& entry);
  // The FAT sectors and the sectors of one directory, to tell that nothing changed.
  std::vector<Bytes> snapshot(std::uint32_t dir_cluster);
  // The bytes of a file's clusters, `size` of them, and what lies behind them up to the end of
  // the last sector.
  Bytes content(std::uint32_t first, std::uint32_t size, Bytes* tail = nullptr);

 private:
  std::uint32_t byte_at(std::uint32_t offset);

  TempImage& image_;
  const FatVolume& v_;
};

}  // namespace dovrel::testing
