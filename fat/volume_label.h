#pragma once
// The volume label: a label entry (attribute 0x08) in the root directory.

#include "fat/dir_cursor.h"
#include "fat/fs_result.h"

namespace dovrel {

// Writes, replaces or (with an empty label) removes the label. `label` is code page 437 text
// ending at its first byte below 0x20; it may begin with the drive prefix "0:".
FsResult set_volume_label(const char* label);
// From the cursor's entry on, finds the next volume-label entry of the directory.
FsResult dir_read(DirCursor& cursor);

}  // namespace dovrel
