#pragma once
// The volume label: a label entry (attribute 0x08) in the root directory.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fat/dir_cursor.h"
#include "fat/fs_result.h"

namespace dovrel {

// Writes, replaces or (with an empty label) removes the label. `label` is code page 437 text
// ending at its first byte below 0x20; it may begin with the drive prefix "0:".
FsResult set_volume_label(FatVolume& volume, const char* label);
// Whether set_volume_label would store `label` (code page 437) exactly as given, upper-cased and
// without its trailing spaces; checked before any file is touched. set_volume_label would take a
// "0:" in front as a drive, and would end the label at a control character: both are refused
// here, so that the volume never gets another label than the one typed.
enum class LabelProblem : std::uint8_t {
  None,
  ControlCharacter,  // a byte below 0x20
  NoCapital,         // a character whose capital code page 437 lacks
  Refused,           // one of the characters a label may not hold (":" included)
  TooLong,           // more than 11 characters
  DeletedMark,       // the first character would mark the entry deleted
};
struct LabelCheck {
  LabelProblem problem = LabelProblem::None;
  std::size_t at = 0;  // the byte at fault
};
LabelCheck check_volume_label(std::string_view label);

// From the cursor's entry on, finds the next volume-label entry of the directory.
FsResult dir_read(DirCursor& cursor);

}  // namespace dovrel
