#pragma once
// Turning one path segment into its long name (in the volume's name buffer) and its 8.3 short
// name with status flags (in the cursor).

#include "codepage/code_page_437.h"
#include "fat/dir_cursor.h"
#include "fat/fs_result.h"
#include "fat/name_buffer.h"

namespace dovrel {

// Whether no FAT name may hold the unit: " * : < > ? | and DEL, and U+FFFF, which readers take
// for the padding behind a long name's end. Units below 0x20 and the separators are no such
// units: they end a segment instead.
bool is_refused_in_name(std::uint16_t unit);

// `path` points at the first byte of a segment; on return it is past the segment and every
// separator that follows. Ok or InvalidName.
FsResult parse_segment(DirCursor& cursor, const char*& path);
// The same for a UTF-16 path (0-terminated), which holds names in any script: its units are the
// long name as they stand. A character that code page 437 lacks (a surrogate pair counts as one)
// becomes "_" in the short name and makes it inexact, so it gets a numbered alias.
FsResult parse_segment(DirCursor& cursor, const char16_t*& path);

// A path unit as UTF-16: code page 437 bytes go through the code page, UTF-16 units stand as
// they are. Below 0x80 both are ASCII, so separators and the end of a path read alike.
inline std::uint16_t path_unit(char byte) {
  return oem_to_unicode(static_cast<std::uint8_t>(byte));
}
inline std::uint16_t path_unit(char16_t unit) { return unit; }

// Whether the short name (11 bytes, directory-entry form) is the long name itself but for case,
// compared as long names are (unicode_upper): "README  TXT" spells "ReadMe.txt", but neither
// "RESUME  TXT" spells "résumé.txt" (é is no E) nor "LONGFILETXT" "longfilename.txt". Only a
// name its short name spells is found through a short entry, and only such a name owns the
// short name it was given; any other takes it only when nobody else wants it.
bool short_name_spells(const std::uint8_t* short_name, const NameBuffer& name);

}  // namespace dovrel
