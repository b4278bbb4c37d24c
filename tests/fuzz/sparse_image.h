#pragma once
// The fuzz target's input: an image given as the sectors that hold anything, each a 4-byte
// little-endian sector number followed by the sector's 512 bytes. A FAT32 volume's FAT is long and
// mostly zero; in this form a seed holds only its boot, FAT head, directory and file sectors, so it
// stays a few KiB and every mutation lands on a sector that matters.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/sector_store.h"

#include "device/image_device.h"

namespace dovrel::fuzz {

inline constexpr std::size_t RecordBytes = 4 + 512;

// Writes the records of `data` into `store` (whose length is set), each sector number taken
// modulo the store's sector count; a short last record is padded with zeros.
void load_sparse_image(const std::uint8_t* data, std::size_t size, SectorStore& store);

// The records of every sector of `device` up to its highest written sector that is not all zero.
std::vector<std::uint8_t> save_sparse_image(ImageDevice& device);

}  // namespace dovrel::fuzz
