/*
 * Finds where the FAT and the entries of an image lie, and changes them in the file itself.
 * read_layout mounts the image once and copies out the numbers; the other functions combine that
 * Layout with ImageBytes, which opens the file anew for each access. A FAT entry set by one call
 * is therefore seen by the next, while the Layout stays as it was when read and does not follow
 * later changes.
 */
#include "tests/support/image_patch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "device/image_device.h"
#include "device/image_reader.h"
#include "fat/fat_volume.h"
#include "fat/volume_mount.h"
#include "platform/little_endian.h"

namespace dovrel::testing {

Layout read_layout(const std::string& image, std::uint64_t volume_bytes) {
  Layout layout;
  FatVolume volume;
  // The device is owned here and closes on return, so whatever the caller needs is copied into
  // layout before that.
  const std::unique_ptr<ImageDevice> device = open_image_device_for_reading(image, volume_bytes);
  EXPECT_TRUE(device);
  EXPECT_EQ(register_volume(volume, device.get()), Ok);
  const VolumeWalk walk = walk_volume(volume, static_cast<std::uint32_t>(volume_bytes / 512));
  layout.kind = static_cast<FatKind>(volume.fat_kind);
  layout.fat_start = volume.fat_start;
  layout.fat_entry_count = volume.fat_entry_count;
  layout.cluster_bytes = volume.cluster_sectors * 512u;
  layout.data_start = volume.data_start;
  for (std::size_t index = 0; index < walk.directories.size(); ++index) {
    for (const WalkEntry& entry : walk.directories[index].entries) {
      layout.entries[walk_path_text(walk_path(walk, index, entry.name))] = entry;
    }
  }
  return layout;
}

// The result has `count` bytes even when the file ends sooner or cannot be opened; those not
// reached stay zero.
std::vector<std::uint8_t> ImageBytes::read(std::uint64_t position, std::size_t count) {
  std::ifstream in(path_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(position));
  std::vector<std::uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  return bytes;
}

void ImageBytes::write(std::uint64_t position, const std::vector<std::uint8_t>& bytes) {
  // With `in` beside `out` the existing file is opened as it is; `out` alone would empty it.
  std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(position));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ImageBytes::flip(std::uint64_t position, std::uint8_t mask) {
  std::vector<std::uint8_t> byte = read(position, 1);
  byte[0] ^= mask;
  write(position, byte);
}

std::uint32_t fat_entry(ImageBytes& image, const Layout& layout, std::uint32_t cluster) {
  const std::uint64_t base = std::uint64_t{layout.fat_start} * 512;
  switch (layout.kind) {
    case Fat12: {
      // Entries of 12 bits lie one and a half bytes apart: cluster 4 starts at byte 6 and takes
      // the low 12 bits of the word, cluster 5 starts at byte 7 and takes the high 12.
      const std::vector<std::uint8_t> b = image.read(base + cluster + cluster / 2, 2);
      const std::uint32_t word = b[0] | (b[1] << 8);
      return (cluster & 1) ? word >> 4 : word & 0xFFF;
    }
    case Fat16: return load_le16(image.read(base + cluster * 2u, 2).data());
    case Fat32: return load_le32(image.read(base + cluster * 4u, 4).data()) & 0x0FFFFFFF;
    case NotMounted: break;
  }
  return 0;
}

// Changes the FAT at fat_start only; a further copy on the volume keeps its old value.
void set_fat_entry(ImageBytes& image, const Layout& layout, std::uint32_t cluster,
                   std::uint32_t value) {
  const std::uint64_t base = std::uint64_t{layout.fat_start} * 512;
  switch (layout.kind) {
    case Fat12: {
      const std::uint64_t at = base + cluster + cluster / 2;
      std::vector<std::uint8_t> b = image.read(at, 2);
      std::uint32_t word = b[0] | (b[1] << 8);
      // Four bits of the word belong to the neighbouring entry and are kept: 0xABC set for an odd
      // cluster over the word 0x1234 gives 0xABC4.
      word = (cluster & 1) ? (word & 0x000F) | ((value & 0xFFF) << 4)
                           : (word & 0xF000) | (value & 0xFFF);
      image.write(at, {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)});
      return;
    }
    case Fat16: {
      std::vector<std::uint8_t> b(2);
      store_le16(b.data(), static_cast<std::uint16_t>(value));
      image.write(base + cluster * 2u, b);
      return;
    }
    case Fat32: {
      std::vector<std::uint8_t> b(4);
      store_le32(b.data(), value & 0x0FFFFFFF);
      image.write(base + cluster * 4u, b);
      return;
    }
    case NotMounted: break;
  }
}

// The largest value an entry of the kind can hold; NotMounted gets the Fat32 one.
std::uint32_t end_of_chain(const Layout& layout) {
  return layout.kind == Fat12 ? 0xFFF : layout.kind == Fat16 ? 0xFFFF : 0x0FFFFFFF;
}

std::uint32_t nth_cluster(ImageBytes& image, const Layout& layout, const std::string& path,
                          std::uint32_t n) {
  // An unknown path throws out of `at`. With n = 0 this first cluster is the answer; n must stay
  // below the chain's length, as the loop does not look for the end mark.
  std::uint32_t cluster = layout.entries.at(path).first_cluster;
  for (std::uint32_t i = 0; i < n; ++i) cluster = fat_entry(image, layout, cluster);
  return cluster;
}

std::uint32_t free_cluster(ImageBytes& image, const Layout& layout) {
  // Entries 0 and 1 stand for no cluster, so the search starts at 2, and a result of 0 can mean
  // that none is free.
  for (std::uint32_t c = 2; c < layout.fat_entry_count; ++c) {
    if (fat_entry(image, layout, c) == 0) return c;
  }
  return 0;
}

std::uint64_t entry_position(const Layout& layout, const std::string& path) {
  const WalkEntry& entry = layout.entries.at(path);
  return std::uint64_t{entry.entry_sector} * 512 + entry.entry_offset;
}

}  // namespace dovrel::testing
