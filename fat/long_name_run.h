#pragma once
// Reading the run of long-name entries in front of a short entry, one 32-byte entry at a time.
// Search, the directory index and the volume walk all read runs through this, so that a name
// one of them finds is a name the others find too.
//
// A valid run:
// - its first entry carries LongNameLastFlag and the highest ordinal n, 1 to 20 (bit 0x80 clear);
// - the entries after it carry n - 1, n - 2, ... 1 without the flag, each directly after the one
//   before;
// - all carry the first entry's checksum, and 0 in their cluster bytes;
// - it ends directly before a short entry whose short_name_checksum equals that checksum.
// An entry with the flag always starts a new run, ending the one before. A deleted entry, a
// volume label and the directory's end each end a run without a short entry; the caller says so
// (drop_long_name_run). A type byte other than 0 breaks no rule that a search applies, but a
// checker reports it: it is recorded as the run's fault and leaves the run intact.

#include <array>
#include <cstddef>
#include <cstdint>

#include "fat/long_name.h"

namespace dovrel {

enum class LongNameRunState : std::uint8_t {
  Closed,  // no run is open: none begun, or ended by a short entry or a drop
  Intact,  // open, and every entry so far kept the rules
  Broken,  // open, but an entry broke a rule: no short entry can own it
};

// The first thing wrong with a run, in the order its entries show it.
enum class LongNameFault : std::uint8_t {
  None,
  OutOfSequence,   // an entry without the flag whose ordinal is not the next one down
  MixedChecksums,  // an entry whose checksum is not the first entry's
  TypeOrCluster,   // an entry whose type byte or cluster bytes are not 0
};

struct LongNameRun {
  LongNameRunState state = LongNameRunState::Closed;
  std::uint8_t pieces = 0;    // the first entry's ordinal: the piece that holds the name's end
  std::uint8_t expected = 0;  // the ordinal the next entry must carry; 0 once complete
  std::uint8_t checksum = 0;  // the first entry's
  LongNameFault fault = LongNameFault::None;
};

// What one long-name entry (attributes exactly AttrLongName) is to the run.
enum class LongNameEntryKind : std::uint8_t {
  Opened,      // carries the flag and an ordinal of 1-20: a run begins with it
  InRun,       // carries no flag and a run is open: the run goes on or is broken (see its state)
  BadOrdinal,  // carries the flag with an ordinal no run may have: no run is open now
  Stray,       // carries no flag and no run is open
};

struct LongNameStep {
  LongNameEntryKind kind = LongNameEntryKind::Stray;
  bool cut_off = false;  // the entry ended an open run that never reached its short entry
};

// What a run is to the short entry that follows it.
enum class LongNameEnd : std::uint8_t {
  NoRun,            // no run was open
  Complete,         // the run is the entry's long name
  Broken,           // the run broke a rule on its way (its fault says which)
  LacksPieces,      // the run stopped before its piece with ordinal 1
  ChecksumDiffers,  // the run's checksum is not the short name's
};

// Takes one long-name entry. A caller that needs the name gathers the entry's units while the
// run stays Intact (take_long_name_units).
LongNameStep take_long_name_entry(LongNameRun& run, const std::uint8_t* entry);
// Ends the run at an entry that cannot own it; true when a run was open, which then stands
// without its short entry.
bool drop_long_name_run(LongNameRun& run);
// Ends the run at a short entry and says whether it is that entry's long name. The run's
// fields stay as they were, for messages.
LongNameEnd finish_long_name_run(LongNameRun& run, const std::uint8_t* short_entry);

// The units of a run's pieces, piece n at (n - 1) * 13: gathered by a caller that needs the name.
using LongNameUnits = std::array<std::uint16_t, LongNameMaxEntries * LongNameUnitsPerEntry>;
// Copies the entry's 13 units to its piece's place; an entry of no piece 1-20 is passed over.
void take_long_name_units(LongNameUnits& units, const std::uint8_t* entry);

enum class LongNameShape : std::uint8_t {
  Sound,           // ends at its 0 unit in the last piece (or fills it), 0xFFFF after the 0
  EmptyLastPiece,  // the same, but the 0 unit opens the last piece, which holds no character
  EndsEarly,       // a 0 unit stands in a piece before the last
  BadPadding,      // something other than 0xFFFF follows the 0 unit
  TooLong,         // a character stands at index 255 or beyond
};
// The shape of the name a complete run of `pieces` pieces holds in `units`, and its length in
// units when it is Sound or EmptyLastPiece. A 0 unit before the last piece is EndsEarly, whatever
// else is wrong.
LongNameShape long_name_shape(const LongNameUnits& units, std::uint8_t pieces, std::size_t& length);

}  // namespace dovrel
