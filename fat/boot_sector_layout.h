#pragma once
// The on-disk layout of the FAT boot sector and of the FAT32 information sector, defined once
// for everything that writes or reads them: the formatter, the mount, the sync of the
// information sector, the volume label and the volume walk. Each field knows its offset and its
// width, and is read and written little-endian through it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/little_endian.h"

namespace dovrel {

struct ByteField {
  std::size_t offset;
  std::uint8_t load(const std::uint8_t* sector) const { return sector[offset]; }
  void store(std::uint8_t* sector, std::uint8_t value) const { sector[offset] = value; }
};

struct Le16Field {
  std::size_t offset;
  std::uint16_t load(const std::uint8_t* sector) const { return load_le16(sector + offset); }
  void store(std::uint8_t* sector, std::uint16_t value) const { store_le16(sector + offset, value); }
};

struct Le32Field {
  std::size_t offset;
  std::uint32_t load(const std::uint8_t* sector) const { return load_le32(sector + offset); }
  void store(std::uint8_t* sector, std::uint32_t value) const { store_le32(sector + offset, value); }
};

// Bytes stored as they are (names, type texts), `size` of them.
struct TextField {
  std::size_t offset;
  std::size_t size;
  const std::uint8_t* at(const std::uint8_t* sector) const { return sector + offset; }
  // True when the field starts with `text` (the rest of the field is not looked at).
  bool starts_with(const std::uint8_t* sector, const char* text) const {
    const std::size_t length = std::strlen(text);
    return length <= size && std::memcmp(sector + offset, text, length) == 0;
  }
  // Copies `size` bytes of `text` into the field.
  void store(std::uint8_t* sector, const void* text) const { std::memcpy(sector + offset, text, size); }
};

// Every sector that ends a boot or information sector carries 55 AA.
inline constexpr Le16Field SectorSignature{0x1FE};
inline constexpr std::uint16_t SectorSignatureValue = 0xAA55;

// The boot sector (BIOS parameter block and the extended fields behind it).
namespace boot {
inline constexpr TextField Jump{0x000, 3};
inline constexpr TextField OemName{0x003, 8};
inline constexpr Le16Field BytesPerSector{0x00B};
inline constexpr ByteField ClusterSectors{0x00D};
inline constexpr Le16Field ReservedSectors{0x00E};
inline constexpr ByteField FatCopies{0x010};
inline constexpr Le16Field RootEntries{0x011};
inline constexpr Le16Field TotalSectors16{0x013};  // 0: the 32-bit field holds the total
inline constexpr ByteField Media{0x015};
inline constexpr Le16Field FatSectors16{0x016};    // 0 on FAT32
inline constexpr Le16Field TrackSectors{0x018};
inline constexpr Le16Field Heads{0x01A};
inline constexpr Le32Field HiddenSectors{0x01C};
inline constexpr Le32Field TotalSectors32{0x020};

// The extended fields of FAT12/16.
inline constexpr ByteField DriveNumber16{0x024};
inline constexpr ByteField ExtendedSignature16{0x026};
inline constexpr Le32Field Serial16{0x027};
inline constexpr TextField Label16{0x02B, 11};
inline constexpr TextField TypeText16{0x036, 8};

// The extended fields of FAT32.
inline constexpr Le32Field FatSectors32{0x024};
inline constexpr Le16Field ExtendedFlags{0x028};
inline constexpr Le16Field Version{0x02A};
inline constexpr Le32Field RootCluster{0x02C};
inline constexpr Le16Field InfoSector{0x030};
inline constexpr Le16Field BackupBootSector{0x032};
inline constexpr ByteField DriveNumber32{0x040};
inline constexpr ByteField ExtendedSignature32{0x042};
inline constexpr Le32Field Serial32{0x043};
inline constexpr TextField Label32{0x047, 11};
inline constexpr TextField TypeText32{0x052, 8};

// The extended signature that says the serial, label and type text fields are there.
inline constexpr std::uint8_t ExtendedSignatureValue = 0x29;

inline const ByteField& extended_signature(bool fat32) {
  return fat32 ? ExtendedSignature32 : ExtendedSignature16;
}
inline const TextField& label(bool fat32) { return fat32 ? Label32 : Label16; }
inline const Le32Field& serial(bool fat32) { return fat32 ? Serial32 : Serial16; }

// The volume's length in sectors: the 16-bit field, or the 32-bit one where that is 0.
inline std::uint32_t total_sectors(const std::uint8_t* sector) {
  const std::uint32_t total = TotalSectors16.load(sector);
  return total != 0 ? total : TotalSectors32.load(sector);
}
// One FAT's length in sectors: the 16-bit field, or FAT32's where that is 0.
inline std::uint32_t fat_sectors(const std::uint8_t* sector) {
  const std::uint32_t fat = FatSectors16.load(sector);
  return fat != 0 ? fat : FatSectors32.load(sector);
}
// The volume's length in sectors as the boot sector of a FAT volume of 512-byte sectors declares
// it; 0 for any other sector (a partition table, another sector size).
inline std::uint64_t declared_sectors(const std::uint8_t* sector) {
  if (SectorSignature.load(sector) != SectorSignatureValue || BytesPerSector.load(sector) != 512) {
    return 0;
  }
  return total_sectors(sector);
}

}  // namespace boot

// What the label field holds on a volume without a label.
inline constexpr std::uint8_t NoLabelText[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};

// The FAT32 information sector: a count of free clusters and where to look for the next one.
namespace info {
inline constexpr Le32Field LeadSignature{0x000};
inline constexpr Le32Field StructSignature{0x1E4};
inline constexpr Le32Field FreeCount{0x1E8};
inline constexpr Le32Field NextFree{0x1EC};
inline constexpr std::uint32_t LeadSignatureValue = 0x41615252;
inline constexpr std::uint32_t StructSignatureValue = 0x61417272;

// Fills the 512 bytes of an information sector.
inline void fill(std::uint8_t* sector, std::uint32_t free_count, std::uint32_t next_free) {
  std::memset(sector, 0, 512);
  LeadSignature.store(sector, LeadSignatureValue);
  StructSignature.store(sector, StructSignatureValue);
  FreeCount.store(sector, free_count);
  NextFree.store(sector, next_free);
  SectorSignature.store(sector, SectorSignatureValue);
}

// True when the sector carries all three signatures of an information sector.
inline bool signed_as_info(const std::uint8_t* sector) {
  return SectorSignature.load(sector) == SectorSignatureValue &&
         LeadSignature.load(sector) == LeadSignatureValue &&
         StructSignature.load(sector) == StructSignatureValue;
}
}  // namespace info

}  // namespace dovrel
