#pragma once
// Searching a directory for a name, walking a path, and creating the entries of a new name.

#include "fat/dir_cursor.h"
#include "fat/fs_result.h"

namespace dovrel {

// Searches the directory start_cluster for the segment in the cursor and the volume's name
// buffer. Ok: the cursor is on the matching short entry.
FsResult dir_find(DirCursor& cursor);
// Walks a code page 437 path (drive prefix removed) segment by segment.
FsResult resolve_path(DirCursor& cursor, const char* path);
// Creates the long-name entries (when needed) and the short entry of the missing last segment.
FsResult dir_register(DirCursor& cursor);

}  // namespace dovrel
