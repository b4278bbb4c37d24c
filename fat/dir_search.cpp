#include "fat/dir_search.h"

#include <array>
#include <cstring>

#include "fat/dir_index.h"
#include "fat/long_name.h"
#include "fat/long_name_run.h"
#include "fat/name_buffer.h"
#include "fat/name_parse.h"

namespace dovrel {

namespace {

bool is_separator(std::uint16_t unit) { return unit == '/' || unit == '\\'; }

}  // namespace

namespace {

// The search's loop from the cursor's entry on. `run_before` says that a long-name run matching
// the name ends right before that entry, as the index found.
// `by_short_name`: a short entry equal to the cursor's short name matches too.
FsResult scan_directory(DirCursor& cursor, bool run_before, bool by_short_name) {
  FatVolume& volume = *cursor.volume;
  const bool short_only = cursor.name_status & NameShortOnly;
  LongNameRun run;  // the long-name run being matched against the name
  for (;;) {
    if (load_window(volume, cursor.sector) != Ok) return DiskError;
    const std::uint8_t* entry = cursor.entry;
    const std::uint8_t first = entry[0];
    if (first == EntryEnd) return NoFile;
    const std::uint8_t attributes = entry[dirent::Attributes] & AttrMask;
    cursor.entry_attributes = attributes;
    const bool run_ends_here = run_before;  // the index has matched the run already
    run_before = false;

    if (first == EntryDeleted) {
      drop_long_name_run(run);
    } else if (attributes == AttrLongName) {
      // Alias probes pass over long-name entries.
      if (!short_only) {
        take_long_name_entry(run, entry);
        // A piece of another name ends the match.
        if (run.state == LongNameRunState::Intact && !lfn_compare(*volume.name_buffer, entry)) {
          drop_long_name_run(run);
        }
      }
    } else if (attributes & AttrVolumeLabel) {
      drop_long_name_run(run);
    } else {
      if (finish_long_name_run(run, entry) == LongNameEnd::Complete || run_ends_here) return Ok;
      if (by_short_name &&
          std::memcmp(entry, cursor.short_name.data(), cursor.short_name.size()) == 0) {
        return Ok;
      }
    }

    if (const FsResult result = dir_next(cursor, false); result != Ok) return result;
  }
}

// Whether a short entry equal to the cursor's short name is a match. A name that needs long-name
// entries is found by its long name; by the short name made from it only where that short name
// spells it (the same name but for case: "README.TXT" for "ReadMe.txt"). "RESUME.TXT" is another
// name than "résumé.txt", and "LONGFILETXT" than "longfilename.txt" (NameLossy). Alias probes
// compare short names alone.
bool found_by_short_name(const DirCursor& cursor, const NameBuffer* name) {
  const std::uint8_t status = cursor.name_status;
  if (status & NameShortOnly) return true;
  if (status & NameLossy) return false;
  if (!(status & NameNeedsLong)) return true;
  return name != nullptr && short_name_spells(cursor.short_name.data(), *name);
}

}  // namespace

FsResult dir_find(DirCursor& cursor) {
  FatVolume& volume = *cursor.volume;
  const bool short_only = cursor.name_status & NameShortOnly;
  if (!short_only && volume.name_buffer == nullptr) return InternalError;
  const bool by_short_name = found_by_short_name(cursor, volume.name_buffer);

  DirIndex* index = nullptr;
  if (const FsResult result = dir_index_open(cursor, index); result != Ok) return result;
  if (index == nullptr) {
    if (const FsResult result = dir_seek(cursor, 0); result != Ok) return result;
    return scan_directory(cursor, false, by_short_name);
  }
  // The scan starts where it would stop: on the match, or on the last entry before the end,
  // which it passes over to end there as a scan from the start would.
  bool by_long_name = false;
  const std::uint32_t match = dir_index_match(*index, cursor, by_short_name,
                                              short_only ? nullptr : volume.name_buffer,
                                              by_long_name);
  std::uint32_t start = match;
  if (match == NoIndexedEntry) start = index->end >= DirEntrySize ? index->end - DirEntrySize : 0;
  dir_index_seek(*index, cursor, start);
  return scan_directory(cursor, by_long_name, by_short_name);
}

namespace {

template <typename PathUnit>
FsResult resolve_path_of(DirCursor& cursor, const PathUnit* path) {
  FatVolume& volume = *cursor.volume;
  if (is_separator(path_unit(*path))) {
    while (is_separator(path_unit(*path))) ++path;
    cursor.start_cluster = 0;
  } else {
    cursor.start_cluster = volume.current_dir_cluster;
  }
  if (path_unit(*path) < 0x20) {
    cursor.name_status = NameIsStartDir;
    return dir_seek(cursor, 0);
  }

  if (const FsResult result = parse_segment(cursor, path); result != Ok) return result;
  for (;;) {
    const FsResult found = dir_find(cursor);
    if (found != Ok && found != NoFile) return found;
    const bool last = cursor.name_status & NameLast;
    if (found == NoFile) {
      if (!(cursor.name_status & NameDot)) return last ? NoFile : NoPath;
      // No dot entry here (the root has none): the segment names this directory itself.
      if (last) {
        cursor.name_status = NameIsStartDir;
        return Ok;
      }
    } else {
      if (last) return Ok;
      if (!(cursor.entry_attributes & AttrDirectory)) return NoPath;
      // A ".." that leads to the root holds 0, which selects the root.
      cursor.start_cluster = entry_cluster(volume, cursor.entry);
    }
    if (const FsResult result = parse_segment(cursor, path); result != Ok) return result;
  }
}

}  // namespace

FsResult resolve_path(DirCursor& cursor, const char* path) { return resolve_path_of(cursor, path); }

FsResult resolve_path(DirCursor& cursor, const char16_t* path) {
  return resolve_path_of(cursor, path);
}

namespace {

// Reserves `count` entries and writes the name's long-name entries and its short entry there.
FsResult write_entries(DirCursor& cursor, std::uint32_t count) {
  FatVolume& volume = *cursor.volume;
  const NameBuffer& name = *volume.name_buffer;
  if (const FsResult result = dir_reserve(cursor, count); result != Ok) return result;
  dir_index_expect(cursor, cursor.offset - (count - 1) * DirEntrySize,
                   cursor.offset + DirEntrySize);

  if (count > 1) {
    // The run is written from its first entry: the piece with the end of the name first,
    // sequence number 1 directly before the short entry.
    const std::uint32_t long_entries = count - 1;
    const std::uint32_t run_start = cursor.offset - long_entries * DirEntrySize;
    if (const DirIndex* index = dir_index_held(cursor)) {
      dir_index_seek(*index, cursor, run_start);
    } else if (const FsResult result = dir_seek(cursor, run_start); result != Ok) {
      return result;
    }
    const std::uint8_t checksum = short_name_checksum(cursor.short_name.data());
    for (std::uint32_t ordinal = long_entries; ordinal >= 1; --ordinal) {
      if (load_window(volume, cursor.sector) != Ok) return DiskError;
      lfn_store(name, cursor.entry, static_cast<std::uint8_t>(ordinal), checksum);
      volume.window_dirty = 1;
      if (const FsResult result = dir_next(cursor, false); result != Ok) return result;
    }
  }

  if (load_window(volume, cursor.sector) != Ok) return DiskError;
  std::uint8_t* entry = cursor.entry;
  std::memset(entry, 0, DirEntrySize);
  std::memcpy(entry, cursor.short_name.data(), cursor.short_name.size());
  entry[dirent::CaseFlags] = cursor.name_status & CaseFlagBits;
  volume.window_dirty = 1;
  return Ok;
}

bool reserved(const FatVolume& volume, const ShortName& short_name) {
  return volume.reserved_short_names != nullptr &&
         volume.reserved_short_names->contains(short_name);
}

// Whether the directory holds a short entry of exactly the cursor's short name. Ok: it does.
FsResult short_name_taken(DirCursor& cursor) {
  const std::uint8_t status = cursor.name_status;
  cursor.name_status = NameShortOnly;
  const FsResult found = dir_find(cursor);
  cursor.name_status = status;
  return found;
}

// The entries a name of `units` UTF-16 units takes, as parsing it set `status`.
std::uint32_t entries_needed(std::uint8_t status, std::size_t units) {
  if (!(status & NameNeedsLong)) return 1;
  return static_cast<std::uint32_t>((units + LongNameUnitsPerEntry - 1) / LongNameUnitsPerEntry + 1);
}

// Chooses the short name and writes the entries. The short name made from the name is kept
// when it is exact (NameLossy clear) and, for a name it does not spell, when no entry has it and
// no name still to come spells it; otherwise the first numbered alias that is neither in the
// directory nor reserved for a name to come.
FsResult register_name(DirCursor& cursor, const NameBuffer& name) {
  FatVolume& volume = *cursor.volume;
  std::uint32_t units = 0;
  while (units < MaxNameUnits && name.units[units] != 0) ++units;

  // A short name is in use when a name still to come owns it or the directory has it.
  const auto in_use = [&volume, &cursor](const ShortName& candidate) {
    if (reserved(volume, candidate)) return Ok;
    cursor.short_name = candidate;
    return short_name_taken(cursor);
  };
  const ShortName parsed_short_name = cursor.short_name;
  const FsResult chosen =
      choose_short_name(parsed_short_name, cursor.name_status, name, in_use, cursor.short_name);
  if (chosen != Ok) return chosen;

  const std::uint32_t count = entries_needed(cursor.name_status, units);
  const FsResult result = write_entries(cursor, count);
  if (result != Ok) {
    // What a failure left behind is not known to the index.
    dir_index_drop(cursor);
    return result;
  }
  dir_index_registered(cursor, count, name, count > 1);
  return Ok;
}

}  // namespace

std::uint32_t entries_for_name(const std::u16string& segment) {
  FatVolume scratch;
  NameBufferScope name(scratch);
  DirCursor cursor;
  cursor.volume = &scratch;
  const char16_t* path = segment.c_str();
  const bool parsed = parse_segment(cursor, path) == Ok && (cursor.name_status & NameLast);
  return entries_needed(parsed ? cursor.name_status : std::uint8_t{NameNeedsLong}, segment.size());
}

FsResult dir_register(DirCursor& cursor) {
  if (cursor.name_status & (NameDot | NameIsStartDir)) return InvalidName;
  FatVolume& volume = *cursor.volume;
  if (volume.name_buffer == nullptr) return InternalError;
  return register_name(cursor, *volume.name_buffer);
}

}  // namespace dovrel
