#pragma once
// Searching a directory for a name, walking a path, and creating the entries of a new name.

#include <array>
#include <cstdint>
#include <optional>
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

// The short name that one name (a path segment in code page 437) owns: the short name made from
// it, when that spells it (short_name_spells). None for a name that owns none (it would take a
// numbered alias, or its short name only where nobody else wants it) or that is not valid.
std::optional<ShortName> owned_short_name(const std::string& segment);
std::optional<ShortName> owned_short_name(const std::u16string& segment);

// The directory entries the engine writes for an entry of this name (one path segment): its
// short entry, and the long-name entries when the name needs them. A name it refuses counts as
// one that needs them, so that a count of a folder's entries is never short.
std::uint32_t entries_for_name(const std::u16string& segment);

}  // namespace dovrel
