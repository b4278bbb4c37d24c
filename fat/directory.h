#pragma once

#include <cstdint>
// Testing for a directory and creating one with its dot entries.

#include "fat/dir_cursor.h"
#include "fat/fs_result.h"

namespace dovrel {

// Ok with the cursor on the first entry of the directory the path names; NoPath when it is
// missing or is not a directory.
// Paths are code page 437 bytes or, for names in any script, UTF-16 units.
// Each works on the volume it is handed; a "0:" in front of the path names that volume.
FsResult open_directory(FatVolume& volume, DirCursor& cursor, const char* path);
FsResult open_directory(FatVolume& volume, DirCursor& cursor, const char16_t* path);
FsResult make_directory(FatVolume& volume, const char* path);
FsResult make_directory(FatVolume& volume, const char16_t* path);
// Where an existing entry stands: its attributes, and the sector and byte offset of its short
// entry (both 0 for the root, which has none).
struct PathEntry {
  std::uint8_t attributes = 0;
  std::uint32_t sector = 0;
  std::uint32_t offset = 0;
};
// Whether the path names an existing entry: Ok with its place (the root counts as a directory),
// NoFile when only the last segment is missing, or the failure of the walk.
FsResult look_up_path(FatVolume& volume, const char* path, PathEntry& found);
FsResult look_up_path(FatVolume& volume, const char16_t* path, PathEntry& found);

}  // namespace dovrel
