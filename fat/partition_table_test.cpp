#include "fat/partition_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace dovrel {
namespace {

TEST(MasterBootRecord, WrittenEntryReadsBackAndTheOthersAreEmpty) {
  std::array<std::uint8_t, 512> sector;
  sector.fill(0xA5);  // whatever was there before is gone
  write_partition_table(sector.data(), {0x0C, 2048, 1000000}, 0x12345678);

  const auto entries = read_partition_table(sector.data());
  EXPECT_EQ(entries[0].type, 0x0C);
  EXPECT_EQ(entries[0].first_sector, 2048u);
  EXPECT_EQ(entries[0].sector_count, 1000000u);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].type, 0) << i;
    EXPECT_EQ(entries[i].first_sector, 0u) << i;
    EXPECT_EQ(entries[i].sector_count, 0u) << i;
  }
  EXPECT_EQ(sector[0x1B8], 0x78);  // disk signature, little-endian
  EXPECT_EQ(sector[0x1BB], 0x12);
  EXPECT_EQ(sector[0x1BE], 0x00);  // not marked to boot from
  EXPECT_EQ(sector[0x1FE], 0x55);
  EXPECT_EQ(sector[0x1FF], 0xAA);
  EXPECT_EQ(sector[0], 0x00);  // no boot code
  EXPECT_EQ(sector[0x1B7], 0x00);
}

TEST(MasterBootRecord, CylinderHeadSectorAddresses) {
  struct Case {
    std::uint32_t sector;
    std::array<std::uint8_t, 3> bytes;  // head, sector with cylinder bits 8-9, cylinder bits 0-7
  };
  const Case cases[] = {
      {0, {0x00, 0x01, 0x00}},
      {62, {0x00, 0x3F, 0x00}},
      {63, {0x01, 0x01, 0x00}},
      {2048, {0x20, 0x21, 0x00}},  // the usual 1 MiB start: 0/32/33
      {16065, {0x00, 0x01, 0x01}},  // the first sector of cylinder 1
      {256u * 16065, {0x00, 0x41, 0x00}},  // cylinder 256: its bit 8 rides in the sector byte
      {1023u * 16065, {0x00, 0xC1, 0xFF}},
      {1024u * 16065 - 1, {0xFE, 0xFF, 0xFF}},  // the last addressable sector
      {1024u * 16065, {0xFE, 0xFF, 0xFF}},  // beyond: the largest address, as partitioners write
      {0xFFFFFFFF, {0xFE, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(chs_address(c.sector), c.bytes) << c.sector;
}

TEST(MasterBootRecord, EntryCarriesTheAddressesOfItsFirstAndLastSector) {
  std::array<std::uint8_t, 512> sector{};
  write_partition_table(sector.data(), {0x06, 2048, 65536}, 1);
  const std::uint8_t* entry = sector.data() + 0x1BE;
  EXPECT_EQ(entry[1], 0x20);  // 2048: 0/32/33
  EXPECT_EQ(entry[2], 0x21);
  EXPECT_EQ(entry[3], 0x00);
  const auto last = chs_address(2048 + 65536 - 1);
  EXPECT_EQ(entry[5], last[0]);
  EXPECT_EQ(entry[6], last[1]);
  EXPECT_EQ(entry[7], last[2]);
}

TEST(MasterBootRecord, TypeFollowsTheFatKindAndWhereTheVolumeEnds) {
  struct Case {
    FatKind kind;
    std::uint32_t first;
    std::uint32_t count;
    std::uint8_t type;
  };
  const std::uint32_t chs_end = 1024u * 255 * 63;
  const Case cases[] = {
      {Fat12, 2048, 8192, 0x01},
      {Fat16, 2048, 65535, 0x04},   // below 32 MiB
      {Fat16, 2048, 65536, 0x06},   // from 32 MiB on
      {Fat16, 2048, chs_end - 2048, 0x06},  // ends on the last addressable sector
      {Fat16, 2048, chs_end - 2047, 0x0E},  // one beyond: the reader must use the sector numbers
      {Fat32, 2048, 131072, 0x0C},
      {Fat32, 2048, 0xFFFFF000, 0x0C},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(partition_type_for(c.kind, c.first, c.count), c.type) << int{c.kind} << " " << c.count;
  }
}

}  // namespace
}  // namespace dovrel
