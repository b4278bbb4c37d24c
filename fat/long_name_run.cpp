/*
 * Checks a run of long-name entries with a small state machine kept in the caller's LongNameRun: a
 * flagged entry opens it, the following ones count `expected` down to 0, and a short entry or a
 * drop closes it. The name's units travel separately, in an array the caller fills and has judged
 * once the run is Complete.
 */
#include "fat/long_name_run.h"

#include <algorithm>

#include "fat/name_buffer.h"
#include "platform/little_endian.h"

namespace dovrel {

namespace {

// Records the run's first fault; later ones add nothing to a message.
void note_fault(LongNameRun& run, LongNameFault fault) {
  if (run.fault == LongNameFault::None) run.fault = fault;
}

// Broken lasts until the run is closed or a flagged entry starts another. The state changes even
// when an earlier, milder fault stays the recorded one.
void break_run(LongNameRun& run, LongNameFault fault) {
  note_fault(run, fault);
  run.state = LongNameRunState::Broken;
}

}  // namespace

LongNameStep take_long_name_entry(LongNameRun& run, const std::uint8_t* entry) {
  LongNameStep step;
  const std::uint8_t ordinal = entry[LongNameOrdinalByte];
  const std::uint8_t sequence = ordinal & LongNameSequenceMask;
  if (ordinal & LongNameLastFlag) {
    // Must come before the reset, which would erase the knowledge that a run was open.
    step.cut_off = drop_long_name_run(run);
    run = LongNameRun{};
    // 0x43 opens a run of three pieces; 0x40 (sequence 0), 0x55 (21) and 0xC3 (bit 0x80) are
    // refused.
    if (sequence == 0 || sequence > LongNameMaxEntries || (ordinal & 0x80) != 0) {
      step.kind = LongNameEntryKind::BadOrdinal;
      return step;
    }
    step.kind = LongNameEntryKind::Opened;
    run.state = LongNameRunState::Intact;
    run.pieces = sequence;
    run.expected = sequence;
    run.checksum = entry[LongNameChecksumByte];
  } else if (run.state == LongNameRunState::Closed) {
    step.kind = LongNameEntryKind::Stray;
    return step;
  } else {
    step.kind = LongNameEntryKind::InRun;
    // Out of its place the entry tells nothing more; the next one is held to the same ordinal.
    if (ordinal != run.expected || run.expected == 0) {
      break_run(run, LongNameFault::OutOfSequence);
      return step;
    }
  }
  if (entry[LongNameChecksumByte] != run.checksum) break_run(run, LongNameFault::MixedChecksums);
  if (load_le16(entry + LongNameClusterBytes) != 0) break_run(run, LongNameFault::TypeOrCluster);
  if (entry[LongNameTypeByte] != 0) note_fault(run, LongNameFault::TypeOrCluster);
  // Cannot wrap: `expected` is at least 1 here. The opening entry counts too, so 0x43 leaves 2.
  --run.expected;
  return step;
}

bool drop_long_name_run(LongNameRun& run) {
  const bool open = run.state != LongNameRunState::Closed;
  run.state = LongNameRunState::Closed;
  return open;
}

LongNameEnd finish_long_name_run(LongNameRun& run, const std::uint8_t* short_entry) {
  const LongNameRunState state = run.state;
  run.state = LongNameRunState::Closed;
  switch (state) {
    case LongNameRunState::Closed: return LongNameEnd::NoRun;
    case LongNameRunState::Broken: return LongNameEnd::Broken;
    case LongNameRunState::Intact: break;
  }
  if (run.expected != 0) return LongNameEnd::LacksPieces;
  if (short_name_checksum(short_entry) != run.checksum) return LongNameEnd::ChecksumDiffers;
  return LongNameEnd::Complete;
}

void take_long_name_units(LongNameUnits& units, const std::uint8_t* entry) {
  const std::size_t sequence = entry[LongNameOrdinalByte] & LongNameSequenceMask;
  // The mask lets through up to 63, which would write far beyond the array's 260 units.
  if (sequence == 0 || sequence > LongNameMaxEntries) return;
  const std::size_t base = (sequence - 1) * LongNameUnitsPerEntry;
  for (std::size_t k = 0; k < LongNameUnitsPerEntry; ++k) {
    units[base + k] = load_le16(entry + LongNameUnitOffsets[k]);
  }
}

// For two pieces, `last` is 13 and `end` 26: a 0 at 20 gives length 20 if 21-25 are padding, and
// no 0 at all gives 26.
LongNameShape long_name_shape(const LongNameUnits& units, std::uint8_t pieces,
                              std::size_t& length) {
  const std::size_t last = pieces == 0 ? 0 : (pieces - 1u) * LongNameUnitsPerEntry;
  const std::size_t end = std::min<std::size_t>(pieces, LongNameMaxEntries) * LongNameUnitsPerEntry;
  for (std::size_t i = 0; i < last && i < end; ++i) {
    if (units[i] == 0) return LongNameShape::EndsEarly;
  }
  length = end;
  for (std::size_t i = last; i < end; ++i) {
    if (units[i] != 0) continue;
    length = i;
    for (std::size_t k = i + 1; k < end; ++k) {
      if (units[k] != LongNamePadUnit) return LongNameShape::BadPadding;
    }
    break;
  }
  // Twenty pieces hold 260 units, so a name can still be too long here.
  if (length > MaxNameUnits) return LongNameShape::TooLong;
  return length == last ? LongNameShape::EmptyLastPiece : LongNameShape::Sound;
}

}  // namespace dovrel
