/*
 * Reads the FAT, directories and file contents from the raw sectors of the image, taking only the
 * layout numbers from the volume's fields. chain follows fat from a first cluster;
 * directory_sectors and content turn its clusters into sectors, and entries, find and snapshot
 * build on those. The volume must be registered first, since fat answers 0 while it is not
 * mounted.
 */
#include "tests/support/volume_reader.h"

#include <algorithm>
#include <cstddef>

#include "fat/dir_cursor.h"
#include "platform/little_endian.h"

namespace dovrel::testing {

VolumeReader::Bytes VolumeReader::sector(std::uint32_t number) { return image_.read_sector(number); }

std::uint32_t VolumeReader::fat(std::uint32_t cluster) {
  switch (v_.fat_kind) {
    case Fat12: {
      const std::uint32_t offset = cluster + cluster / 2;
      // The two bytes may lie in different sectors: the entry of cluster 341 starts at byte 511
      // and ends in byte 512, so each byte is fetched on its own.
      const std::uint32_t value = byte_at(offset) | (byte_at(offset + 1) << 8);
      return (cluster & 1) ? value >> 4 : value & 0xFFF;
    }
    case Fat16:
      return byte_at(2 * cluster) | (byte_at(2 * cluster + 1) << 8);
    case Fat32:
      return (byte_at(4 * cluster) | (byte_at(4 * cluster + 1) << 8) |
              (byte_at(4 * cluster + 2) << 16) | (byte_at(4 * cluster + 3) << 24)) &
             0x0FFFFFFF;
    case NotMounted:
      break;
  }
  return 0;
}

std::vector<std::uint32_t> VolumeReader::chain(std::uint32_t first) {
  // Free entries (0) and end marks fall outside the accepted range, so they end the loop without a
  // test of their own; a first cluster of 0 gives an empty list.
  std::vector<std::uint32_t> clusters;
  // The cap stops a looping chain of a damaged volume.
  for (std::uint32_t c = first; c >= 2 && c < v_.fat_entry_count && clusters.size() < 100000;
       c = fat(c)) {
    clusters.push_back(c);
  }
  return clusters;
}

std::uint32_t VolumeReader::used_clusters() {
  std::uint32_t used = 0;
  // Whatever is not 0 counts as used, marks for bad clusters included.
  for (std::uint32_t c = 2; c < v_.fat_entry_count; ++c) used += fat(c) != 0;
  return used;
}

std::uint32_t VolumeReader::first_sector(std::uint32_t cluster) {
  // The data area begins with cluster 2: with data_start 100 and 4 sectors to a cluster, cluster 5
  // starts at 100 + 3 * 4 = 112.
  return v_.data_start + (cluster - 2) * v_.cluster_sectors;
}

std::uint32_t VolumeReader::root_first_sector() {
  // root_start is a cluster number on Fat32 and a sector number on the other kinds.
  return v_.fat_kind == Fat32 ? first_sector(v_.root_start) : v_.root_start;
}

// Cluster 0 stands for the root. Outside Fat32 that is a fixed run of sectors with 16 entries
// each, so 512 entries give 32 sectors; otherwise it is a chain like any other.
std::vector<std::uint32_t> VolumeReader::directory_sectors(std::uint32_t cluster) {
  std::vector<std::uint32_t> sectors;
  if (cluster == 0 && v_.fat_kind != Fat32) {
    for (std::uint32_t s = 0; s < v_.root_entry_count / 16u; ++s) sectors.push_back(v_.root_start + s);
  } else {
    for (std::uint32_t c : chain(cluster == 0 ? v_.root_start : cluster)) {
      for (std::uint32_t s = 0; s < v_.cluster_sectors; ++s) sectors.push_back(first_sector(c) + s);
    }
  }
  return sectors;
}

std::vector<VolumeReader::Entry> VolumeReader::entries(std::uint32_t cluster) {
  std::vector<Entry> list;
  for (std::uint32_t s : directory_sectors(cluster)) {
    const Bytes bytes = sector(s);
    for (std::size_t i = 0; i < 512; i += 32) {
      Entry entry;
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), 32, entry.begin());
      // Deleted, unused and long-name entries are listed too; callers sort them out.
      list.push_back(entry);
    }
  }
  return list;
}

std::optional<VolumeReader::Entry> VolumeReader::find(std::uint32_t dir_cluster,
                                                      std::string_view short_name) {
  for (const Entry& entry : entries(dir_cluster)) {
    // A first byte of 0 marks the end of the directory, and what follows is not looked at.
    if (entry[0] == 0) break;
    // short_name must be the 11 bytes as stored, padded with spaces and without a dot, such as
    // "README  TXT".
    if (entry[11] != AttrLongName &&
        std::string_view(reinterpret_cast<const char*>(entry.data()), 11) == short_name) {
      return entry;
    }
  }
  return std::nullopt;
}

std::uint32_t VolumeReader::cluster_of(const Entry& entry) {
  std::uint32_t cluster = load_le16(&entry[26]);
  // Only Fat32 keeps the upper half of the number here.
  if (v_.fat_kind == Fat32) cluster |= std::uint32_t{load_le16(&entry[20])} << 16;
  return cluster;
}

std::vector<VolumeReader::Bytes> VolumeReader::snapshot(std::uint32_t dir_cluster) {
  std::vector<Bytes> sectors;
  // Takes the FAT at fat_start alone, then the directory's sectors, so two snapshots can be
  // compared item by item.
  for (std::uint32_t s = 0; s < v_.fat_sectors; ++s) sectors.push_back(sector(v_.fat_start + s));
  for (std::uint32_t s : directory_sectors(dir_cluster)) sectors.push_back(sector(s));
  return sectors;
}

VolumeReader::Bytes VolumeReader::content(std::uint32_t first, std::uint32_t size, Bytes* tail) {
  Bytes data;
  for (std::uint32_t c : chain(first)) {
    for (std::uint32_t s = 0; s < v_.cluster_sectors && data.size() < size; ++s) {
      const Bytes bytes = sector(first_sector(c) + s);
      data.insert(data.end(), bytes.begin(), bytes.end());
    }
  }
  // A chain too short for `size` gives the bytes there are and leaves `tail` untouched.
  if (data.size() < size) return data;
  // Reading stops at the sector that reaches `size`, so the tail ends with that sector and not
  // with the cluster: a size of 700 reads 1024 bytes and leaves 324.
  if (tail) tail->assign(data.begin() + size, data.end());
  data.resize(size);
  return data;
}

std::uint32_t VolumeReader::byte_at(std::uint32_t offset) {
  return sector(v_.fat_start + offset / 512)[offset % 512];
}

}  // namespace dovrel::testing
