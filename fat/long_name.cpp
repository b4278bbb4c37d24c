#include "fat/long_name.h"

#include "fat/name_parse.h"
#include "platform/unicode_case.h"
#include "platform/little_endian.h"

namespace dovrel {

namespace {

// A unit of the name, reading 0 past the end of the buffer.
std::uint16_t unit_at(const NameBuffer& name, std::size_t i) {
  return i < name.units.size() ? name.units[i] : 0;
}

}  // namespace

void lfn_store(const NameBuffer& name, std::uint8_t* entry, std::uint8_t ordinal,
               std::uint8_t checksum) {
  entry[LongNameChecksumByte] = checksum;
  entry[11] = 0x0F;
  entry[LongNameTypeByte] = 0;
  store_le16(entry + LongNameClusterBytes, 0);

  // Ordinal 0 names no piece of the name: it is written as an empty one.
  std::size_t i = ordinal == 0 ? name.units.size() : (ordinal - 1u) * LongNameUnitsPerEntry;
  // The end is tracked apart from the units written: a unit of the name that equals the padding
  // is stored as it is, never taken for the end.
  bool ended = false;
  for (const std::size_t offset : LongNameUnitOffsets) {
    const std::uint16_t unit = ended ? LongNamePadUnit : unit_at(name, i++);
    store_le16(entry + offset, unit);
    if (unit == 0) ended = true;
  }
  const bool continues = !ended && unit_at(name, i) != 0;
  entry[LongNameOrdinalByte] = continues ? ordinal : static_cast<std::uint8_t>(ordinal | LongNameLastFlag);
}

bool lfn_compare(const NameBuffer& name, const std::uint8_t* entry) {
  if (load_le16(entry + LongNameClusterBytes) != 0) return false;
  const std::size_t sequence = entry[LongNameOrdinalByte] & LongNameSequenceMask;
  if (sequence == 0) return false;

  std::size_t i = (sequence - 1) * LongNameUnitsPerEntry;
  std::uint16_t previous = LongNamePadUnit;
  for (const std::size_t offset : LongNameUnitOffsets) {
    const std::uint16_t c = load_le16(entry + offset);
    if (previous != 0) {
      // Characters fit at indexes 0-254; the terminating 0 of a 255-unit name stands at 255 and
      // is compared as well, so that such a name is found again.
      if (i > MaxNameUnits || (i == MaxNameUnits && c != 0)) return false;
      if (long_name_upper(name.units[i]) != long_name_upper(c)) return false;
      ++i;
      previous = c;
    } else if (c != LongNamePadUnit) {
      return false;
    }
  }
  // A last piece filled to its end: the name must end there too.
  if ((entry[LongNameOrdinalByte] & LongNameLastFlag) && previous != 0) return unit_at(name, i) == 0;
  return true;
}

std::uint8_t short_name_checksum(const std::uint8_t* short_name) {
  std::uint8_t sum = 0;
  for (std::size_t k = 0; k < 11; ++k) {
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + short_name[k]);
  }
  return sum;
}

void make_numbered_alias(std::uint8_t* target, const std::uint8_t* source, const NameBuffer& name,
                         std::uint32_t sequence) {
  for (std::size_t k = 0; k < 11; ++k) target[k] = source[k];

  // The tail holds at most four digits: the value is kept to 16 bits.
  std::uint32_t v = sequence & 0xFFFF;
  if (sequence > 5) {
    for (std::size_t i = 0; i < MaxNameUnits && name.units[i] != 0; ++i) {
      std::uint16_t u = name.units[i];
      for (int bit = 0; bit < 16; ++bit) {
        v = v * 2 + (u & 1);
        u = static_cast<std::uint16_t>(u >> 1);
        if (v & 0x10000) v ^= 0x11021;
      }
    }
  }

  // "~" and the digits, right-aligned in the 8 body positions.
  std::uint8_t tail[8];
  std::size_t t = 8;
  for (int digits = 0; digits < 4; ++digits) {  // v < 0x10000: at most four digits
    const std::uint32_t digit = v & 0xF;
    tail[--t] = static_cast<std::uint8_t>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    v >>= 4;
    if (v == 0) break;
  }
  tail[--t] = '~';

  // The tail goes behind the body's last character, or at position t when the body is longer.
  std::size_t j = 0;
  while (j < t && target[j] != ' ') ++j;
  for (std::size_t k = t; k < 8; ++k) target[j++] = tail[k];
  while (j < 8) target[j++] = ' ';
}

FsResult choose_short_name(const ShortName& made, std::uint8_t status, const NameBuffer& name,
                           const ShortNameInUse& in_use, ShortName& chosen) {
  chosen = made;
  bool needs_alias = status & NameLossy;
  if (!needs_alias && (status & NameNeedsLong) && !short_name_spells(made.data(), name)) {
    // "résumé.txt" beside "RESUME.TXT": the short name made from it belongs to the other.
    const FsResult taken = in_use(made);
    if (taken != Ok && taken != NoFile) return taken;
    needs_alias = taken == Ok;
  }
  if (!needs_alias) return Ok;
  for (std::uint32_t sequence = 1; sequence <= MaxAliasSequence; ++sequence) {
    make_numbered_alias(chosen.data(), made.data(), name, sequence);
    const FsResult taken = in_use(chosen);
    if (taken != Ok) return taken == NoFile ? Ok : taken;
  }
  return Denied;
}

}  // namespace dovrel
