/*
 * Reads and writes the partition table inside a sector buffer that the caller owns and reads or
 * writes to disk itself. The writer records where its partition lies twice, by sector number and
 * by the cylinder-head-sector address that chs_address computes. It stores the type it is given,
 * which partition_type_for can pick beforehand from the FAT kind and the volume's place.
 */
#include "fat/partition_table.h"

#include <cstring>

namespace dovrel {

namespace {

// Sectors a cylinder-head-sector address reaches: 1024 cylinders of 255 heads of 63 sectors.
constexpr std::uint32_t ChsSectors = 1024 * mbr::Heads * mbr::TrackSectors;

// FAT16 volumes below this many sectors (32 MiB) get the type that DOS 3 readers know.
constexpr std::uint32_t SmallFat16Sectors = 65536;

std::uint8_t* entry_at(std::uint8_t* sector, std::size_t index) {
  return sector + mbr::TableOffset + index * mbr::EntrySize;
}

}  // namespace

std::array<PartitionEntry, mbr::EntryCount> read_partition_table(const std::uint8_t* sector) {
  std::array<PartitionEntry, mbr::EntryCount> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint8_t* entry = sector + mbr::TableOffset + i * mbr::EntrySize;
    entries[i].type = mbr::Type.load(entry);
    entries[i].first_sector = mbr::FirstSector.load(entry);
    entries[i].sector_count = mbr::SectorCount.load(entry);
  }
  return entries;
}

std::array<std::uint8_t, 3> chs_address(std::uint32_t sector) {
  if (sector >= ChsSectors) return {0xFE, 0xFF, 0xFF};  // head 254, sector 63, cylinder 1023
  // Track sectors count from 1, cylinders and heads from 0: sector 2048 gives cylinder 0, head 32
  // (2048 / 63) and track sector 33 (2048 % 63 + 1).
  const std::uint32_t cylinder = sector / (mbr::Heads * mbr::TrackSectors);
  const std::uint32_t head = sector / mbr::TrackSectors % mbr::Heads;
  const std::uint32_t track_sector = sector % mbr::TrackSectors + 1;
  // The sector byte carries the cylinder's two high bits above its six.
  return {static_cast<std::uint8_t>(head),
          static_cast<std::uint8_t>(track_sector | ((cylinder >> 2) & 0xC0)),
          static_cast<std::uint8_t>(cylinder & 0xFF)};
}

void write_partition_table(std::uint8_t* sector, const PartitionEntry& entry,
                           std::uint32_t disk_signature) {
  // Clearing comes before the stores: it is what leaves the other three entries with type 0.
  std::memset(sector, 0, 512);
  mbr::DiskSignature.store(sector, disk_signature);
  std::uint8_t* first = entry_at(sector, 0);
  mbr::Status.store(first, 0);
  mbr::FirstChs.store(first, chs_address(entry.first_sector).data());
  mbr::Type.store(first, entry.type);
  mbr::LastChs.store(first, chs_address(entry.first_sector + entry.sector_count - 1).data());
  mbr::FirstSector.store(first, entry.first_sector);
  mbr::SectorCount.store(first, entry.sector_count);
  SectorSignature.store(sector, SectorSignatureValue);
}

std::uint8_t partition_type_for(FatKind kind, std::uint32_t first_sector,
                                std::uint32_t sector_count) {
  switch (kind) {
    case Fat12: return 0x01;
    case Fat16:
      if (sector_count < SmallFat16Sectors) return 0x04;
      // The sum is taken in 64 bits, as in 32 it could wrap to a small value and seem reachable.
      // It is the sector after the volume, so equality still fits.
      return std::uint64_t{first_sector} + sector_count <= ChsSectors ? 0x06 : 0x0E;
    case Fat32: return 0x0C;
    case NotMounted: break;
  }
  return 0;
}

}  // namespace dovrel
