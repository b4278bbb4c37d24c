#include "fat/volume_label.h"

#include <array>
#include <cstring>

#include "fat/codepage/code_page_437.h"
#include "fat/volume_mount.h"

namespace dovrel {

namespace {

// Besides the characters refused in every name, a label refuses the six that short names
// replace by "_", and the dot.
bool refused_in_label(std::uint8_t byte) {
  switch (byte) {
    case 0x22: case 0x2A: case 0x2B: case 0x2C: case 0x2E: case 0x3A: case 0x3B: case 0x3C:
    case 0x3D: case 0x3E: case 0x3F: case 0x5B: case 0x5D: case 0x7C: case 0x7F:
      return true;
    default:
      return false;
  }
}

}  // namespace

FsResult set_volume_label(const char* label) {
  FatVolume* found = nullptr;
  FsResult result = locate_volume(label, found);
  if (result != Ok) return result;
  FatVolume& volume = *found;

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(label);
  std::size_t length = 0;
  while (bytes[length] >= 0x20) ++length;
  while (length > 0 && bytes[length - 1] == ' ') --length;
  const bool empty = length == 0;

  // The whole label is checked before the root directory is read, so a refused one changes nothing.
  std::array<std::uint8_t, 11> name;
  name.fill(' ');
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t upper = unicode_to_oem(unicode_upper(oem_to_unicode(bytes[i])));
    if (upper == 0 || refused_in_label(upper) || i >= name.size()) return InvalidName;
    name[i] = upper;
  }
  if (name[0] == 0xE5) return InvalidName;  // would mark the entry deleted

  DirCursor cursor;
  cursor.volume = &volume;
  cursor.start_cluster = 0;
  result = dir_seek(cursor, 0);
  if (result != Ok) return result;

  result = dir_read(cursor);
  if (result == Ok) {
    if (empty) {
      cursor.entry[0] = 0xE5;
    } else {
      std::memcpy(cursor.entry, name.data(), name.size());
    }
    volume.window_dirty = 1;
    return sync_volume(volume);
  }
  if (result != NoFile) return result;
  if (empty) return Ok;
  result = dir_reserve(cursor, 1);
  if (result != Ok) return result;
  std::memset(cursor.entry, 0, DirEntrySize);
  std::memcpy(cursor.entry, name.data(), name.size());
  cursor.entry[dirent::Attributes] = AttrVolumeLabel;
  volume.window_dirty = 1;
  return sync_volume(volume);
}

FsResult dir_read(DirCursor& cursor) {
  if (cursor.sector == 0) return NoFile;
  FatVolume& volume = *cursor.volume;
  for (;;) {
    if (load_window(volume, cursor.sector) != Ok) {
      cursor.sector = 0;
      return DiskError;
    }
    const std::uint8_t* entry = cursor.entry;
    if (entry[0] == EntryEnd) {
      cursor.sector = 0;
      return NoFile;
    }
    cursor.entry_attributes = entry[dirent::Attributes] & AttrMask;
    if (entry[0] != EntryDeleted && entry[0] != EntryDot &&
        (cursor.entry_attributes & ~AttrArchive) == AttrVolumeLabel) {
      return Ok;
    }
    const FsResult moved = dir_next(cursor, false);
    if (moved != Ok) {
      cursor.sector = 0;
      return moved;
    }
  }
}

}  // namespace dovrel
