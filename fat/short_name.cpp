/*
 * Works out short names by running the engine's name parser on a scratch volume and cursor, so no
 * mounted volume is involved. owned_short_name judges the name by itself, while stored_name also
 * lets choose_short_name ask the caller's in_use about the folder.
 */
#include "fat/short_name.h"

#include "fat/dir_cursor.h"
#include "fat/long_name.h"
#include "fat/name_buffer.h"
#include "fat/name_parse.h"

namespace dovrel {

namespace {

template <typename PathUnit>
std::optional<ShortName> owned_short_name_of(const PathUnit* path) {
  FatVolume scratch;
  NameBufferScope name(scratch);
  DirCursor cursor;
  cursor.volume = &scratch;
  // Without NameLast more path follows, so the text is not a single segment.
  if (parse_segment(cursor, path) != Ok || !(cursor.name_status & NameLast)) return std::nullopt;
  if (cursor.name_status & (NameDot | NameLossy)) return std::nullopt;
  // A name that needs long entries may still own its short name: ReadMe.txt is spelled by
  // README.TXT.
  if ((cursor.name_status & NameNeedsLong) &&
      !short_name_spells(cursor.short_name.data(), name.buffer)) {
    return std::nullopt;
  }
  return cursor.short_name;
}

}  // namespace

std::optional<ShortName> owned_short_name(const std::string& segment) {
  return owned_short_name_of(segment.c_str());
}

std::optional<ShortName> owned_short_name(const std::u16string& segment) {
  return owned_short_name_of(segment.c_str());
}

std::optional<StoredName> stored_name(const std::u16string& segment, const ShortNameInUse& in_use) {
  FatVolume scratch;
  NameBufferScope names(scratch);
  DirCursor cursor;
  cursor.volume = &scratch;
  const char16_t* path = segment.c_str();
  // The parser moves path past the segment it read; anything left, as in "a/b", refuses the whole
  // text.
  if (parse_segment(cursor, path) != Ok || *path != u'\0' || (cursor.name_status & NameDot)) {
    return std::nullopt;
  }
  const NameBuffer& name = names.buffer;
  StoredName stored;
  for (std::size_t i = 0; i < MaxNameUnits && name.units[i] != 0; ++i) {
    stored.name += static_cast<char16_t>(name.units[i]);
  }
  stored.long_name = cursor.name_status & NameNeedsLong;
  stored.case_flags = stored.long_name ? 0 : cursor.name_status & CaseFlagBits;
  const FsResult chosen = choose_short_name(cursor.short_name, cursor.name_status, name, in_use,
                                            stored.short_name);
  // Denied, with the aliases used up, still leaves a short name to report; a failure from in_use
  // does not.
  if (chosen != Ok && chosen != Denied) return std::nullopt;
  return stored;
}

}  // namespace dovrel
