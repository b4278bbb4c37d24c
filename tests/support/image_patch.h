#pragma once
// Damaging a built image on purpose, byte by byte: where its entries and FAT lie, and small
// helpers to read and change them in the file.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fat/fs_result.h"
#include "fat/volume_walk.h"

namespace dovrel::testing {

// What a test needs to know of a built image to damage it on purpose.
struct Layout {
  FatKind kind = NotMounted;
  std::uint32_t fat_start = 0;
  std::uint32_t fat_entry_count = 0;
  std::uint32_t cluster_bytes = 0;
  std::uint32_t data_start = 0;
  std::map<std::string, WalkEntry> entries;  // by path in the volume, UTF-8
};

// The layout of the volume in the first `volume_bytes` bytes of the image file.
Layout read_layout(const std::string& image, std::uint64_t volume_bytes);

// Byte-level access to the image file.
class ImageBytes {
 public:
  explicit ImageBytes(std::string path) : path_(std::move(path)) {}
  std::vector<std::uint8_t> read(std::uint64_t position, std::size_t count);
  void write(std::uint64_t position, const std::vector<std::uint8_t>& bytes);
  void flip(std::uint64_t position, std::uint8_t mask = 0xFF);

 private:
  std::string path_;
};

std::uint32_t fat_entry(ImageBytes& image, const Layout& layout, std::uint32_t cluster);
void set_fat_entry(ImageBytes& image, const Layout& layout, std::uint32_t cluster,
                   std::uint32_t value);
std::uint32_t end_of_chain(const Layout& layout);
// The n-th cluster (from 0) of an entry's chain.
std::uint32_t nth_cluster(ImageBytes& image, const Layout& layout, const std::string& path,
                          std::uint32_t n);
// The first free cluster of the FAT.
std::uint32_t free_cluster(ImageBytes& image, const Layout& layout);
// Where the short entry of `path` lies in the file.
std::uint64_t entry_position(const Layout& layout, const std::string& path);

}  // namespace dovrel::testing
