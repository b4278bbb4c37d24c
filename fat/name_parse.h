#pragma once
// Turning one path segment into its long name (in the volume's name buffer) and its 8.3 short
// name with status flags (in the cursor).

#include "fat/dir_cursor.h"
#include "fat/fs_result.h"
#include "fat/name_buffer.h"

namespace dovrel {

// `path` points at the first byte of a segment; on return it is past the segment and every
// separator that follows. Ok or InvalidName.
FsResult parse_segment(DirCursor& cursor, const char*& path);

}  // namespace dovrel
