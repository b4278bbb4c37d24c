#pragma once

#include <cstdint>
// Testing for a directory and creating one with its dot entries.

#include "fat/dir_cursor.h"
#include "fat/fs_result.h"

namespace dovrel {

// Ok with the cursor on the first entry of the directory the path names; NoPath when it is
// missing or is not a directory.
FsResult open_directory(DirCursor& cursor, const char* path);
FsResult make_directory(const char* path);
// Whether the path names an existing entry: Ok with its attributes (a directory for the root),
// NoFile when only the last segment is missing, or the failure of the walk.
FsResult look_up_path(const char* path, std::uint8_t& attributes);

}  // namespace dovrel
