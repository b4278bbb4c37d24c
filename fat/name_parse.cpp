#include "fat/name_parse.h"

#include "codepage/code_page_437.h"
#include "fat/long_name.h"
#include "platform/unicode_case.h"
#include "platform/utf8.h"

namespace dovrel {

bool is_refused_in_name(std::uint16_t unit) {
  switch (unit) {
    case '"': case '*': case ':': case '<': case '>': case '?': case '|': case 0x7F:
    case LongNamePadUnit:
      return true;
  }
  return false;
}

namespace {

bool is_separator(std::uint16_t unit) { return unit == '/' || unit == '\\'; }


// Characters a long name may hold but a short name may not: they become "_".
bool is_short_name_replaced(std::uint16_t unit) {
  switch (unit) {
    case '+': case ',': case ';': case '=': case '[': case ']':
      return true;
  }
  return false;
}

// Copies the segment as UTF-16 into `name` and moves `path` past the segment and its
// separators. Returns the unit count, or -1 for a refused name.
template <typename PathUnit>
int take_long_name(NameBuffer& name, const PathUnit*& path, bool& last) {
  std::size_t count = 0;
  last = false;
  for (;;) {
    const std::uint16_t unit = path_unit(*path);
    if (unit < 0x20) {
      last = true;
      break;
    }
    ++path;
    if (is_separator(unit)) {
      while (is_separator(path_unit(*path))) ++path;
      break;
    }
    if (count == MaxNameUnits) return -1;
    if (is_refused_in_name(unit)) return -1;
    name.units[count++] = unit;
  }
  return static_cast<int>(count);
}

// Case seen in one part (body or extension) of the short name.
struct PartCase {
  bool upper = false;
  bool lower = false;
};

template <typename PathUnit>
FsResult parse_path_segment(DirCursor& cursor, const PathUnit*& path) {
  if (cursor.volume == nullptr || cursor.volume->name_buffer == nullptr) return InternalError;
  NameBuffer& name = *cursor.volume->name_buffer;
  ShortName& short_name = cursor.short_name;

  bool last = false;
  const int taken = take_long_name(name, path, last);
  if (taken < 0) return InvalidName;
  std::size_t length = static_cast<std::size_t>(taken);

  const bool one_dot = length == 1 && name.units[0] == '.';
  const bool two_dots = length == 2 && name.units[0] == '.' && name.units[1] == '.';
  if (one_dot || two_dots) {
    name.units[length] = 0;
    short_name.fill(' ');
    short_name[0] = '.';
    if (two_dots) short_name[1] = '.';
    cursor.name_status = static_cast<std::uint8_t>(NameDot | (last ? NameLast : 0));
    return Ok;
  }

  while (length > 0 && (name.units[length - 1] == '.' || name.units[length - 1] == ' ')) --length;
  name.units[length] = 0;
  if (length == 0) return InvalidName;

  std::uint8_t status = last ? NameLast : 0;
  short_name.fill(' ');

  std::size_t i = 0;
  while (i < length && (name.units[i] == ' ' || name.units[i] == '.')) ++i;
  if (i > 0) status |= NameLossy | NameNeedsLong;

  // The extension follows the last dot of the whole name.
  constexpr std::size_t NoDot = MaxNameUnits + 1;
  std::size_t last_dot = NoDot;
  for (std::size_t k = 0; k < length; ++k) {
    if (name.units[k] == '.') last_dot = k;
  }

  std::size_t p = 0;
  std::size_t limit = 8;
  PartCase body;
  PartCase extension;
  PartCase* part = &body;
  for (; i < length; ++i) {
    const std::uint16_t unit = name.units[i];
    if (unit == ' ' || (unit == '.' && i != last_dot)) {
      status |= NameLossy | NameNeedsLong;
      continue;
    }
    if (p == limit || i == last_dot) {
      if (limit == 11) {
        status |= NameLossy | NameNeedsLong;
        break;
      }
      if (i != last_dot) {
        status |= NameLossy | NameNeedsLong;
        if (last_dot == NoDot || last_dot < i) break;
      }
      // Whatever lies between a full body and the last dot is dropped.
      p = 8;
      limit = 11;
      part = &extension;
      i = last_dot;
      continue;
    }

    std::uint8_t byte = 0;
    if (unit >= 'a' && unit <= 'z') {
      byte = static_cast<std::uint8_t>(unit - 'a' + 'A');
      part->lower = true;
    } else {
      if (unit >= 0x80) {
        byte = oem_upper(unicode_to_oem(unit));
        // Code page 437 puts σ at 0xE5, which in a first byte marks the entry deleted; its stand-in
        // 0x05 makes some readers drop the long name. Windows upper-cases it through Unicode to Σ
        // there; elsewhere the byte stays as it always was.
        if (p == 0 && byte == EntryDeleted) {
          if (const std::uint8_t upper = unicode_to_oem(unicode_upper(unit)); upper != 0) byte = upper;
        }
        status |= NameNeedsLong;
        if (byte == 0) {
          // Code page 437 lacks it: "_" stands for it, as for "+" and its kin. A surrogate pair
          // is one character and takes one place.
          byte = '_';
          status |= NameLossy;
          if (is_high_surrogate(unit) && i + 1 < length && is_low_surrogate(name.units[i + 1])) ++i;
        }
      } else if (is_short_name_replaced(unit)) {
        byte = '_';
        status |= NameLossy | NameNeedsLong;
      } else {
        byte = static_cast<std::uint8_t>(unit);
      }
      // Capitals made by the code page conversion count as upper case as well.
      if (byte >= 'A' && byte <= 'Z') part->upper = true;
    }
    short_name[p++] = byte;
  }

  // A first byte 0xE5 that no upper case avoids would mark the entry deleted: 0x05 stands for it.
  if (short_name[0] == EntryDeleted) short_name[0] = EntryKanjiE5;

  if ((body.upper && body.lower) || (extension.upper && extension.lower)) status |= NameNeedsLong;
  if (!(status & NameNeedsLong)) {
    if (body.lower && !body.upper) status |= NameBodyLower;
    if (extension.lower && !extension.upper) status |= NameExtLower;
  }
  cursor.name_status = status;
  return Ok;
}

}  // namespace

FsResult parse_segment(DirCursor& cursor, const char*& path) {
  return parse_path_segment(cursor, path);
}

FsResult parse_segment(DirCursor& cursor, const char16_t*& path) {
  return parse_path_segment(cursor, path);
}

bool short_name_spells(const std::uint8_t* short_name, const NameBuffer& name) {
  // The short name as a reader shows it: body, then a dot and the extension if there is one.
  std::array<std::uint16_t, 12> shown{};
  std::size_t count = 0;
  std::size_t body = 8;
  while (body > 0 && short_name[body - 1] == ' ') --body;
  std::size_t extension = 11;
  while (extension > 8 && short_name[extension - 1] == ' ') --extension;
  for (std::size_t i = 0; i < body; ++i) {
    const std::uint8_t byte = i == 0 && short_name[0] == EntryKanjiE5 ? EntryDeleted : short_name[i];
    shown[count++] = oem_to_unicode(byte);
  }
  if (extension > 8) {
    shown[count++] = '.';
    for (std::size_t i = 8; i < extension; ++i) shown[count++] = oem_to_unicode(short_name[i]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (name.units[i] == 0 || unicode_upper(name.units[i]) != shown[i]) return false;
  }
  return name.units[count] == 0;
}

}  // namespace dovrel
