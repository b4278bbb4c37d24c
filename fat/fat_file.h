#pragma once
// Creating a file, appending to it and closing it. Files are always written from their first
// byte to their last, so the position always equals the size.

#include <array>
#include <cstdint>

#include "fat/fat_volume.h"
#include "fat/fs_result.h"

namespace dovrel {

enum FatFileFlags : std::uint8_t {
  WriteAccess = 0x02,
  CreateAlways = 0x08,
  Modified = 0x40,
  BufferDirty = 0x80,
};

struct FatFile {
  FatVolume* volume = nullptr;  // none while not open
  std::uint16_t mount_id = 0;
  std::uint32_t first_cluster = 0;
  std::uint32_t size = 0;
  std::uint8_t flags = 0;
  std::uint8_t error = 0;          // latched DiskError or InternalError
  std::uint32_t position = 0;
  std::uint32_t cluster = 0;
  std::uint32_t buffer_sector = 0; // 0: none
  std::uint32_t dir_sector = 0;
  std::uint32_t dir_entry_offset = 0;  // the entry's byte offset within dir_sector
  std::array<std::uint8_t, 512> buffer{};
};

// Creates (or empties) the file at `path` on `volume` and opens it in `file`, which then holds
// the volume for the writes and the close.
FsResult create_file(FatVolume& volume, FatFile& file, const char* path);
// The same for a UTF-16 path: names in any script.
FsResult create_file(FatVolume& volume, FatFile& file, const char16_t* path);
FsResult write_file(FatFile& file, const std::uint8_t* data, std::uint32_t count,
                    std::uint32_t& written);
FsResult close_file(FatFile& file);

}  // namespace dovrel
