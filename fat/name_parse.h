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

// Whether the short name (11 bytes, directory-entry form) is the long name itself but for case,
// compared as long names are (unicode_upper): "README  TXT" spells "ReadMe.txt", but neither
// "RESUME  TXT" spells "résumé.txt" (é is no E) nor "LONGFILETXT" "longfilename.txt". Only a
// name its short name spells is found through a short entry, and only such a name owns the
// short name it was given; any other takes it only when nobody else wants it.
bool short_name_spells(const std::uint8_t* short_name, const NameBuffer& name);

}  // namespace dovrel
