#pragma once
// What one scan of a directory finds, kept for the directories being filled: which short names
// and which long names it holds and where each is first met, where its end marker stands, and
// the clusters it spans. With it, a search, the probes for a free numbered alias and the search
// for room cost no scan of the whole directory, yet answer exactly as the scan does: the index
// only says where the scan would stop, and the scan's own loop then runs from there.
//
// An index is a speed aid the volume holds (FatVolume::indexes), never written to it. It is dropped whenever
// the directory could change behind it: a new mount, a new label, a released chain, a failed
// registration. A directory holding anything the index does not model (deleted entries, used
// entries behind the end marker, an odd long-name run) gets no index and is scanned as before.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fat/dir_cursor.h"
#include "fat/name_buffer.h"

namespace dovrel {

inline constexpr std::uint32_t NoIndexedEntry = 0xFFFFFFFF;

struct DirIndex {
  std::uint16_t mount_id = 0;
  std::uint32_t first_cluster = 0;  // 0: the fixed root area
  bool usable = false;              // false: scan this directory as it is
  std::vector<std::uint32_t> chain; // the directory's clusters, in order
  std::uint32_t span = 0;           // bytes a cursor can address (at most 2 MiB)
  std::uint32_t end = 0;            // offset of the end marker; `span` when there is none
  bool tail_is_long = false;        // the entry before `end` is a long-name entry
  std::unordered_map<std::uint32_t, std::uint32_t> chain_position;  // cluster -> place in chain
  // The directory's bytes as the index last saw them: a change that did not come through
  // registration shows up against them when its sector leaves the window.
  std::vector<std::uint8_t> shadow;
  // Entries being written by a registration, [first, end): their change is expected.
  std::uint32_t pending_first = 0;
  std::uint32_t pending_end = 0;
  // First offset of a short entry with these 11 bytes.
  std::unordered_map<std::string, std::uint32_t> short_names;
  // First offset of a short entry that a long-name run ends on, keyed by the upper-cased name.
  std::unordered_map<std::u16string, std::uint32_t> long_names;
};

// The index of the cursor's directory (its volume and start_cluster), built by one scan when
// there is none. `index` is left null when the directory is not indexed. A failure is what the
// scan itself would have answered at its start (positioning, loading the first sector).
FsResult dir_index_open(DirCursor& cursor, DirIndex*& index);
// The index of the cursor's directory if one is held; never builds one.
DirIndex* dir_index_held(const DirCursor& cursor);
// Places the cursor on `offset` exactly as dir_seek would, without walking the chain.
void dir_index_seek(const DirIndex& index, DirCursor& cursor, std::uint32_t offset);
// Where a search for the cursor's name stops with a match, or NoIndexedEntry: through a short
// entry equal to the cursor's short name when `by_short_name`, through a long-name run of `name`
// when it is given. `by_long_name` says that the match is through a long-name run.
std::uint32_t dir_index_match(const DirIndex& index, const DirCursor& cursor, bool by_short_name,
                              const NameBuffer* name, bool& by_long_name);
// Notes the entries dir_register has just written: `count` entries ending on the short entry
// under the cursor, with long-name entries for `name` when `with_long_name`.
void dir_index_registered(const DirCursor& cursor, std::uint32_t count, const NameBuffer& name,
                          bool with_long_name);
// Notes that the cursor's directory has grown by `cluster`, zero-filled, behind its last one.
void dir_index_grown(const DirCursor& cursor, std::uint32_t cluster);
// Marks the entries [first, end) of the cursor's directory as being written by a registration.
void dir_index_expect(const DirCursor& cursor, std::uint32_t first, std::uint32_t end);
// Checks the sector the window holds (about to be written, or about to be searched) against
// every index whose directory it belongs to; an index that it contradicts is dropped.
void dir_index_check_window(FatVolume& volume);
void dir_index_drop(const DirCursor& cursor);
void dir_index_drop_all(FatVolume& volume);
// On by default for each volume. Off, every search and every search for room on it scans as the
// engine always did: for tests and benchmarks that compare the two.
void set_dir_index_enabled(FatVolume& volume, bool enabled);

}  // namespace dovrel
