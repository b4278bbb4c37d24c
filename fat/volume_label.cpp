#include "fat/volume_label.h"

#include <array>
#include <cstring>

#include "codepage/code_page_437.h"
#include "fat/boot_sector_layout.h"
#include "fat/dir_index.h"
#include "fat/volume_mount.h"
#include "platform/unicode_case.h"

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

// The boot sector carries a copy of the label. Left at "NO NAME" beside a label entry, fsck.fat
// reports the volume as inconsistent, so the copy follows the entry (and "NO NAME" when the
// label is removed). Only a boot sector with the extended signature has that field.
FsResult copy_label_to_boot_sectors(FatVolume& volume, const std::array<std::uint8_t, 11>& name,
                                    bool empty) {
  const bool fat32 = volume.fat_kind == Fat32;
  const std::uint8_t* text = empty ? NoLabelText : name.data();
  std::uint32_t backup = 0;
  for (int copy = 0; copy < 2; ++copy) {
    const std::uint32_t sector = volume.volume_start + (copy == 0 ? 0 : backup);
    if (copy == 1 && backup == 0) break;
    if (load_window(volume, sector) != Ok) return DiskError;
    if (copy == 0 && fat32) {
      // The backup boot sector, when the boot sector names one inside the reserved area.
      backup = boot::BackupBootSector.load(volume.window.data());
      if (backup == 0xFFFF || volume.volume_start + backup >= volume.fat_start) backup = 0;
    }
    if (boot::extended_signature(fat32).load(volume.window.data()) != boot::ExtendedSignatureValue) {
      continue;
    }
    boot::label(fat32).store(volume.window.data(), text);
    volume.window_dirty = 1;
  }
  return Ok;
}

}  // namespace

FsResult set_volume_label(FatVolume& volume, const char* label) {
  FsResult result = locate_volume(volume, label);
  if (result != Ok) return result;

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

  // The label entry is written here, not registered: what is known of the root is dropped.
  dir_index_drop_all(volume);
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
    if (copy_label_to_boot_sectors(volume, name, empty) != Ok) return DiskError;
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
  if (copy_label_to_boot_sectors(volume, name, empty) != Ok) return DiskError;
  return sync_volume(volume);
}

LabelCheck check_volume_label(std::string_view label) {
  std::size_t length = label.size();
  while (length > 0 && label[length - 1] == ' ') --length;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(label[i]);
    if (byte < 0x20) return {LabelProblem::ControlCharacter, i};
    const std::uint8_t upper = unicode_to_oem(unicode_upper(oem_to_unicode(byte)));
    if (upper == 0) return {LabelProblem::NoCapital, i};
    if (refused_in_label(upper)) return {LabelProblem::Refused, i};
    if (i >= 11) return {LabelProblem::TooLong, i};
    if (i == 0 && upper == 0xE5) return {LabelProblem::DeletedMark, i};
  }
  return {};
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
