#pragma once
// Searching a directory for a name, walking a path, and creating the entries of a new name.

#include <cstdint>
#include <string>

#include "fat/dir_cursor.h"
#include "fat/fs_result.h"

namespace dovrel {

// Searches the directory start_cluster for the segment in the cursor and the volume's name
// buffer. Ok: the cursor is on the matching short entry.
FsResult dir_find(DirCursor& cursor);
// Walks a code page 437 path (drive prefix removed) segment by segment.
FsResult resolve_path(DirCursor& cursor, const char* path);
// The same for a UTF-16 path (0-terminated): names in any script.
FsResult resolve_path(DirCursor& cursor, const char16_t* path);
// Creates the long-name entries (when needed) and the short entry of the missing last segment.
// Its short name passes over the volume's reserved short names (FatVolume).
FsResult dir_register(DirCursor& cursor);

// The directory entries the engine writes for an entry of this name (one path segment): its
// short entry, and the long-name entries when the name needs them. A name it refuses counts as
// one that needs them, so that a count of a folder's entries is never short.
std::uint32_t entries_for_name(const std::u16string& segment);

}  // namespace dovrel
