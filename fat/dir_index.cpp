#include "fat/dir_index.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/unicode_case.h"
#include "fat/long_name_run.h"
#include "platform/little_endian.h"

namespace dovrel {

namespace {

// The directories being filled, most recently used first. A build fills one directory at a time
// and searches the few above it; eight bound the memory whatever the tree.
constexpr std::size_t MaxIndexes = 8;

std::uint32_t first_cluster_of(const DirCursor& cursor) {
  const FatVolume& volume = *cursor.volume;
  if (cursor.start_cluster == 0 && volume.fat_kind == Fat32) return volume.root_start;
  return cursor.start_cluster;
}

std::uint32_t cluster_bytes(const FatVolume& volume) {
  return std::uint32_t{volume.cluster_sectors} * SectorSize;
}

// The index of the cursor's directory, moved to the front; indexes of earlier mounts go.
DirIndex* find_held(const DirCursor& cursor) {
  FatVolume& volume = *cursor.volume;
  std::vector<std::unique_ptr<DirIndex>>& held = volume.indexes.held;
  const std::uint32_t first = first_cluster_of(cursor);
  std::erase_if(held, [&](const std::unique_ptr<DirIndex>& index) {
    return index->mount_id != volume.mount_id;
  });
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i]->first_cluster == first) {
      std::rotate(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(i),
                  held.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return held.front().get();
    }
  }
  return nullptr;
}

std::u16string upper_key(const std::uint16_t* units, std::size_t count) {
  std::u16string key(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) key[i] = static_cast<char16_t>(long_name_upper(units[i]));
  return key;
}

std::string short_key(const std::uint8_t* entry) {
  return std::string(reinterpret_cast<const char*>(entry), 11);
}

enum class RunName { Matches, MatchesNothing, Unknown };

// The name a complete run matches: the search compares every piece against the searched name
// upper-cased, so a well-formed run matches exactly the names equal to it but for case. A piece
// before the last that ends the name would be compared against whatever the name buffer holds
// past the searched name's end: such a run is not modelled.
RunName run_name(const LongNameRun& run, const LongNameUnits& units, std::u16string& key) {
  std::size_t length = 0;
  switch (long_name_shape(units, run.pieces, length)) {
    case LongNameShape::Sound:
    case LongNameShape::EmptyLastPiece:  // compared as a name that ends with the piece before
      key = upper_key(units.data(), length);
      return RunName::Matches;
    case LongNameShape::EndsEarly:
      return RunName::Unknown;
    case LongNameShape::BadPadding:
    case LongNameShape::TooLong:  // every comparison refuses a character at index 255 or beyond
      return RunName::MatchesNothing;
  }
  return RunName::Unknown;
}

// One scan of the whole directory, past its end marker to its last cluster. It follows the
// search's own rules for long-name runs, taking every piece as matching, so that each run that
// can end on a short entry is seen, and records the name it matches.
void build_index(DirIndex& index, DirCursor walk) {
  FatVolume& volume = *walk.volume;
  const bool fixed = walk.cluster == 0;
  LongNameRun run;
  LongNameUnits units{};
  bool end_found = false;
  bool previous_long = false;
  for (;;) {
    if (load_window(volume, walk.sector) != Ok) return;
    // Each cluster is noted as the walk enters it, by offset: a cluster whose FAT entry leads to
    // itself is entered again and is a loop too, though it equals the one before.
    if (!fixed && walk.offset % cluster_bytes(volume) == 0) {
      const auto position = static_cast<std::uint32_t>(index.chain.size());
      if (!index.chain_position.try_emplace(walk.cluster, position).second) return;  // a loop
      index.chain.push_back(walk.cluster);
    }
    const std::uint8_t* entry = walk.entry;
    index.shadow.insert(index.shadow.end(), entry, entry + DirEntrySize);
    const std::uint8_t first = entry[0];
    if (end_found) {
      if (first != EntryEnd) return;  // a used entry behind the end marker
    } else if (first == EntryEnd) {
      end_found = true;
      index.end = walk.offset;
      index.tail_is_long = previous_long;
    } else if (first == EntryDeleted) {
      return;  // room among used entries: the search for room must scan
    } else {
      const std::uint8_t attributes = entry[dirent::Attributes] & AttrMask;
      previous_long = attributes == AttrLongName;
      if (attributes == AttrLongName) {
        take_long_name_entry(run, entry);
        if (run.state == LongNameRunState::Intact) take_long_name_units(units, entry);
      } else if (attributes & AttrVolumeLabel) {
        drop_long_name_run(run);
      } else {
        index.short_names.try_emplace(short_key(entry), walk.offset);
        if (finish_long_name_run(run, entry) == LongNameEnd::Complete) {
          std::u16string key;
          switch (run_name(run, units, key)) {
            case RunName::Matches:
              index.long_names.try_emplace(std::move(key), walk.offset);
              break;
            case RunName::MatchesNothing:
              break;
            case RunName::Unknown:
              return;
          }
        }
      }
    }
    const FsResult moved = dir_next(walk, false);
    if (moved == NoFile) break;
    if (moved != Ok) return;
  }
  // dir_next stops on the last entry it can address.
  index.span = walk.offset + DirEntrySize;
  if (!end_found) {
    index.end = index.span;
    index.tail_is_long = previous_long;
  }
  index.usable = true;
}

// The offset of `sector` in the index's directory, or NoIndexedEntry when it is not one of its.
std::uint32_t offset_of_sector(const DirIndex& index, const FatVolume& volume,
                               std::uint32_t sector) {
  if (index.first_cluster == 0) {
    if (sector < volume.root_start) return NoIndexedEntry;
    const std::uint64_t offset = std::uint64_t{sector - volume.root_start} * SectorSize;
    return offset < index.span ? static_cast<std::uint32_t>(offset) : NoIndexedEntry;
  }
  if (sector < volume.data_start || volume.cluster_sectors == 0) return NoIndexedEntry;
  const std::uint32_t cluster = (sector - volume.data_start) / volume.cluster_sectors + 2;
  const auto place = index.chain_position.find(cluster);
  if (place == index.chain_position.end()) return NoIndexedEntry;
  const std::uint64_t offset = std::uint64_t{place->second} * cluster_bytes(volume) +
                               std::uint64_t{(sector - volume.data_start) % volume.cluster_sectors} * SectorSize;
  return offset < index.span ? static_cast<std::uint32_t>(offset) : NoIndexedEntry;
}

// What a search reads of an entry: its state, its kind, and its name (all of a long-name entry).
bool same_for_search(const std::uint8_t* a, const std::uint8_t* b) {
  const auto kind = [](const std::uint8_t* e) {
    if (e[0] == EntryEnd || e[0] == EntryDeleted) return 0;
    const std::uint8_t attributes = e[dirent::Attributes] & AttrMask;
    if (attributes == AttrLongName) return 1;
    return (attributes & AttrVolumeLabel) ? 2 : 3;
  };
  const int k = kind(a);
  if (k != kind(b) || a[0] != b[0]) return false;
  if (k == 1) return std::equal(a, a + DirEntrySize, b);
  return k == 0 || std::equal(a, a + 11, b);
}

// Compares one sector's bytes with the index's copy; true when the index still holds.
bool sector_agrees(DirIndex& index, std::uint32_t offset, const std::uint8_t* bytes) {
  const std::uint32_t count = std::min<std::uint32_t>(SectorSize, index.span - offset);
  for (std::uint32_t at = 0; at < count; at += DirEntrySize) {
    const std::uint32_t entry = offset + at;
    if (entry >= index.pending_first && entry < index.pending_end) continue;
    if (!same_for_search(bytes + at, index.shadow.data() + entry)) return false;
  }
  std::copy(bytes, bytes + count, index.shadow.begin() + offset);
  return true;
}

}  // namespace

void dir_index_check_window(FatVolume& volume) {
  if (volume.window_sector == NoSector) return;
  std::erase_if(volume.indexes.held, [&](const std::unique_ptr<DirIndex>& index) {
    if (!index->usable) return false;
    const std::uint32_t offset = offset_of_sector(*index, volume, volume.window_sector);
    if (offset == NoIndexedEntry) return false;
    return !sector_agrees(*index, offset, volume.window.data());
  });
}

void dir_index_expect(const DirCursor& cursor, std::uint32_t first, std::uint32_t end) {
  if (DirIndex* index = dir_index_held(cursor)) {
    index->pending_first = first;
    index->pending_end = end;
  }
}

FsResult dir_index_open(DirCursor& cursor, DirIndex*& index) {
  // Changes still in the window count as the directory's content.
  if (cursor.volume->window_dirty) dir_index_check_window(*cursor.volume);
  index = find_held(cursor);
  if (!cursor.volume->indexes.enabled) return Ok;
  if (index) {
    if (!index->usable) index = nullptr;
    return Ok;
  }
  // The scan starts the same way: its failures are the search's own.
  FatVolume& volume = *cursor.volume;
  if (const FsResult result = dir_seek(cursor, 0); result != Ok) return result;
  if (load_window(volume, cursor.sector) != Ok) return DiskError;

  auto built = std::make_unique<DirIndex>();
  built->mount_id = volume.mount_id;
  built->first_cluster = first_cluster_of(cursor);
  build_index(*built, cursor);
  if (!built->usable) {
    // Nothing of a half-made index is kept but the verdict.
    const std::uint16_t mount_id = built->mount_id;
    const std::uint32_t first = built->first_cluster;
    built = std::make_unique<DirIndex>();
    built->mount_id = mount_id;
    built->first_cluster = first;
  }
  std::vector<std::unique_ptr<DirIndex>>& held = volume.indexes.held;
  if (held.size() >= MaxIndexes) held.pop_back();
  held.insert(held.begin(), std::move(built));
  index = held.front()->usable ? held.front().get() : nullptr;
  return Ok;
}

DirIndex* dir_index_held(const DirCursor& cursor) {
  if (cursor.volume->window_dirty) dir_index_check_window(*cursor.volume);
  DirIndex* index = find_held(cursor);
  return index && index->usable ? index : nullptr;
}

void dir_index_seek(const DirIndex& index, DirCursor& cursor, std::uint32_t offset) {
  const FatVolume& volume = *cursor.volume;
  cursor.offset = offset;
  if (index.first_cluster == 0) {
    cursor.cluster = 0;
    cursor.sector = volume.root_start + offset / SectorSize;
  } else {
    const std::uint32_t size = cluster_bytes(volume);
    cursor.cluster = index.chain[offset / size];
    cursor.sector = cluster_to_sector(volume, cursor.cluster) + (offset % size) / SectorSize;
  }
  cursor.entry = cursor.volume->window.data() + offset % SectorSize;
}

std::uint32_t dir_index_match(const DirIndex& index, const DirCursor& cursor, bool by_short_name,
                              const NameBuffer* name, bool& by_long_name) {
  by_long_name = false;
  std::uint32_t found = NoIndexedEntry;
  if (by_short_name) {
    const auto place = index.short_names.find(short_key(cursor.short_name.data()));
    if (place != index.short_names.end()) found = place->second;
  }
  if (!(cursor.name_status & NameShortOnly) && name != nullptr) {
    std::size_t length = 0;
    while (length < name->units.size() && name->units[length] != 0) ++length;
    const auto place = index.long_names.find(upper_key(name->units.data(), length));
    if (place != index.long_names.end() && place->second < found) {
      found = place->second;
      by_long_name = true;
    }
  }
  return found;
}

void dir_index_registered(const DirCursor& cursor, std::uint32_t count, const NameBuffer& name,
                          bool with_long_name) {
  DirIndex* index = dir_index_held(cursor);
  if (!index) return;
  const std::uint32_t short_offset = cursor.offset;
  const std::uint32_t run_start = short_offset - (count - 1u) * DirEntrySize;
  // A lone short entry behind long-name entries could complete their run: leave that to a scan.
  if (run_start != index->end || (count == 1 && index->tail_is_long) ||
      short_offset + DirEntrySize > index->span) {
    dir_index_drop(cursor);
    return;
  }
  // The window holds the short entry: its sector's new entries go into the copy now.
  if (!sector_agrees(*index, short_offset - short_offset % SectorSize, cursor.volume->window.data())) {
    dir_index_drop(cursor);
    return;
  }
  index->pending_first = index->pending_end = 0;
  index->end = short_offset + DirEntrySize;
  index->tail_is_long = false;
  index->short_names.try_emplace(short_key(cursor.short_name.data()), short_offset);
  if (with_long_name) {
    std::size_t length = 0;
    while (length < name.units.size() && name.units[length] != 0) ++length;
    index->long_names.try_emplace(upper_key(name.units.data(), length), short_offset);
  }
}

void dir_index_grown(const DirCursor& cursor, std::uint32_t cluster) {
  DirIndex* index = dir_index_held(cursor);
  if (!index) return;
  const std::uint32_t size = cluster_bytes(*cursor.volume);
  if (index->first_cluster == 0 || index->chain.empty() || index->chain.back() != cursor.cluster ||
      index->span != index->chain.size() * size) {
    dir_index_drop(cursor);
    return;
  }
  if (!index->chain_position.try_emplace(cluster, static_cast<std::uint32_t>(index->chain.size())).second) {
    dir_index_drop(cursor);
    return;
  }
  index->chain.push_back(cluster);
  index->span = std::min(index->span + size, MaxDirBytes);
  index->shadow.resize(index->span, 0);  // the new cluster was written with zeros
}

void dir_index_drop(const DirCursor& cursor) {
  const std::uint32_t first = first_cluster_of(cursor);
  std::erase_if(cursor.volume->indexes.held, [&](const std::unique_ptr<DirIndex>& index) {
    return index->first_cluster == first;
  });
}

void dir_index_drop_all(FatVolume& volume) { volume.indexes.held.clear(); }

void set_dir_index_enabled(FatVolume& volume, bool enabled) {
  volume.indexes.enabled = enabled;
  dir_index_drop_all(volume);
}

HeldDirIndexes::HeldDirIndexes() = default;
HeldDirIndexes::~HeldDirIndexes() = default;
HeldDirIndexes::HeldDirIndexes(HeldDirIndexes&&) noexcept = default;
HeldDirIndexes& HeldDirIndexes::operator=(HeldDirIndexes&&) noexcept = default;

}  // namespace dovrel
