#pragma once
// The engine's position inside one directory: a fixed FAT12/16 root area or a cluster chain,
// addressed alike by the byte offset of an entry from the start of the directory.

#include <array>
#include <cstdint>

#include "fat/fat_volume.h"
#include "fat/fs_result.h"

namespace dovrel {

// The 32-byte short directory entry.
inline constexpr std::uint32_t DirEntrySize = 32;
namespace dirent {
inline constexpr std::size_t Name = 0;            // 11 bytes: body and extension
inline constexpr std::size_t Attributes = 11;
inline constexpr std::size_t CaseFlags = 12;
inline constexpr std::size_t CreateFine = 13;
inline constexpr std::size_t CreateTime = 14;     // a FatTimestamp, time half first
inline constexpr std::size_t AccessDate = 18;
inline constexpr std::size_t ClusterHigh = 20;
inline constexpr std::size_t WriteTime = 22;      // a FatTimestamp, time half first
inline constexpr std::size_t ClusterLow = 26;
inline constexpr std::size_t Size = 28;
}  // namespace dirent

// Byte 0 of an entry.
inline constexpr std::uint8_t EntryEnd = 0x00;
inline constexpr std::uint8_t EntryDeleted = 0xE5;
inline constexpr std::uint8_t EntryKanjiE5 = 0x05;
inline constexpr std::uint8_t EntryDot = 0x2E;

// Attribute bits.
inline constexpr std::uint8_t AttrReadOnly = 0x01;
inline constexpr std::uint8_t AttrVolumeLabel = 0x08;
inline constexpr std::uint8_t AttrDirectory = 0x10;
inline constexpr std::uint8_t AttrArchive = 0x20;
inline constexpr std::uint8_t AttrLongName = 0x0F;
inline constexpr std::uint8_t AttrMask = 0x3F;

// A cursor never addresses more than 2 MiB of a directory (65,536 entries).
inline constexpr std::uint32_t MaxDirBytes = 0x200000;

struct DirCursor {
  FatVolume* volume = nullptr;
  std::uint8_t entry_attributes = 0;
  std::uint32_t start_cluster = 0;  // 0: the root directory
  std::uint32_t offset = 0;
  std::uint32_t cluster = 0;        // 0 inside the fixed root area
  std::uint32_t sector = 0;         // 0: ran off the end of the directory
  std::uint8_t* entry = nullptr;    // inside volume->window, valid while it holds `sector`
  ShortName short_name{};
  std::uint8_t name_status = 0;
};

FsResult dir_seek(DirCursor& cursor, std::uint32_t offset);
FsResult dir_next(DirCursor& cursor, bool stretch);
FsResult dir_reserve(DirCursor& cursor, std::uint32_t count);
std::uint32_t entry_cluster(const FatVolume& volume, const std::uint8_t* entry);
void set_entry_cluster(const FatVolume& volume, std::uint8_t* entry, std::uint32_t cluster);

}  // namespace dovrel
