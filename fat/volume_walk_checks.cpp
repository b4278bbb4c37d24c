/*
 * Judges the fields of single directory entries and gives back what is wrong as message texts, an
 * empty result meaning that nothing was found. The functions keep no state between calls: the
 * caller hands in the raw bytes, the volume for its FAT kind and, for a dot entry, its position
 * and the clusters it should name. Names reach a message through short_name_shown and quoted_text,
 * which do not require a valid name, so a damaged one can still be shown.
 */
#include "fat/volume_walk_checks.h"

#include <cstring>

#include "codepage/code_page_437.h"
#include "fat/dir_cursor.h"
#include "fat/fat_time.h"
#include "fat/name_buffer.h"
#include "fat/name_parse.h"
#include "fat/volume_walk.h"
#include "platform/little_endian.h"
#include "platform/message_text.h"

namespace dovrel::walk_check {

namespace {

// Characters that no short name holds; lower-case letters are stored upper-cased.
bool short_name_byte_refused(std::uint8_t byte) {
  if (byte < 0x20 || (byte >= 'a' && byte <= 'z')) return true;
  // strchr also matches the string's own terminator, hence the test for zero. A space passes here,
  // since the caller judges it as padding.
  return std::strchr("\"*+,./:;<=>?[\\]|", byte) != nullptr && byte != 0;
}

bool short_name_valid(const std::uint8_t* name) {
  // A leading space would mean an empty body, which no extension makes up for.
  if (name[0] == ' ') return false;
  for (std::size_t i = 0; i < 11; ++i) {
    const bool first = i == 0;
    if (!(first && name[i] == EntryKanjiE5) && short_name_byte_refused(name[i])) return false;
  }
  // Spaces only pad: nothing but spaces may follow one, in the body and in the extension.
  for (const auto& [begin, end] : {std::pair<std::size_t, std::size_t>{0, 8}, {8, 11}}) {
    // Starts again for the extension: "AB      TXT" passes though spaces precede the T, while "AB
    // C    TXT" fails at the C.
    bool padding = false;
    for (std::size_t i = begin; i < end; ++i) {
      if (name[i] == ' ') padding = true;
      else if (padding) return false;
    }
  }
  return true;
}

// A FatTimestamp's halves as stored: 0 for the date means none.
bool timestamp_valid(std::uint16_t time, std::uint16_t date) {
  // Both halves zero is a stamp that was not set. A zero date with a time beside it gets no such
  // pass and goes through the field check.
  return (date == 0 && time == 0) || fat_time_valid(fat_time_fields(time, date));
}

}  // namespace

std::u16string short_name_shown(const std::uint8_t* name, std::uint8_t case_flags) {
  auto part = [](const std::uint8_t* bytes, std::size_t count, bool lower, bool first) {
    std::u16string text;
    std::size_t end = count;
    while (end > 0 && bytes[end - 1] == ' ') --end;
    // Only trailing spaces were cut, so a space inside a faulty name stays visible.
    for (std::size_t i = 0; i < end; ++i) {
      std::uint8_t byte = bytes[i];
      if (first && i == 0 && byte == EntryKanjiE5) byte = EntryDeleted;
      if (lower && byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
      text += static_cast<char16_t>(oem_to_unicode(byte));
    }
    return text;
  };
  std::u16string text = part(name, 8, case_flags & NameBodyLower, true);
  const std::u16string extension = part(name + 8, 3, case_flags & NameExtLower, false);
  // No extension, no dot: "DATA" padded to 11 bytes shows as "DATA".
  if (!extension.empty()) text += u'.' + extension;
  return text;
}

std::string quoted_text(const std::u16string& name) { return quoted(walk_path_text(name)); }

// The engine's own rule, so that a name the walk gives is one the engine can look up (U+FFFF
// included: other readers take it for padding).
bool long_name_unit_refused(char16_t unit) {
  return unit < 0x20 || unit == u'/' || unit == u'\\' || is_refused_in_name(unit);
}

const char* long_name_fault_text(LongNameFault fault) {
  switch (fault) {
    case LongNameFault::None: break;
    case LongNameFault::OutOfSequence: return "its long-name entries are out of their sequence";
    case LongNameFault::MixedChecksums: return "its long-name entries carry different checksums";
    case LongNameFault::TypeOrCluster: return "a long-name entry of it holds a type or a cluster";
  }
  // Reached for None, and for a value without a case.
  return "";
}

std::vector<std::string> short_entry_problems(const FatVolume& volume, const std::uint8_t* entry,
                                              std::uint8_t case_flags) {
  std::vector<std::string> problems;
  if (!short_name_valid(entry)) {
    // Passes 0 for the case flags so that the message shows the letters as stored.
    problems.push_back("its short name " + quoted_text(short_name_shown(entry, 0)) +
                       " is not a valid 8.3 name");
  }
  if ((entry[dirent::Attributes] & ~AttrMask) != 0) {
    problems.push_back("its attributes " + hex_text(entry[dirent::Attributes]) + " hold unknown bits");
  }
  if ((case_flags & ~CaseFlagBits) != 0) {
    problems.push_back("its case flags " + hex_text(case_flags) + " hold unknown bits");
  }
  // On FAT32 these two bytes are the upper part of the first cluster; the smaller kinds have no
  // use for them.
  if (volume.fat_kind != Fat32 && load_le16(entry + dirent::ClusterHigh) != 0) {
    problems.push_back("it holds a high cluster half on a FAT12/16 volume");
  }
  const bool created_valid = timestamp_valid(load_le16(entry + dirent::CreateTime),
                                             load_le16(entry + dirent::CreateTime + 2));
  const bool written_valid = timestamp_valid(load_le16(entry + dirent::WriteTime),
                                             load_le16(entry + dirent::WriteTime + 2));
  // One text covers both stamps, even when both are bad.
  if (!created_valid || !written_valid) problems.push_back("its time stamp is not a valid date and time");
  return problems;
}

std::string dot_entry_problem(const FatVolume& volume, const std::uint8_t* entry,
                              std::uint32_t index, bool root, std::uint32_t own_cluster,
                              std::uint32_t parent_cluster) {
  static const std::uint8_t dot[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  static const std::uint8_t dot_dot[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // The place is judged first, then name and attribute, then the cluster; the first fault found is
  // the one returned.
  if (root || index > 1) return "the folder holds a dot entry out of its place";
  const bool is_dot = index == 0;
  const std::u16string name = is_dot ? u"." : u"..";
  if (std::memcmp(entry, is_dot ? dot : dot_dot, 11) != 0 ||
      !(entry[dirent::Attributes] & AttrDirectory)) {
    return "its " + quoted_text(name) + " entry is not a folder entry of that name";
  }
  const std::uint32_t held = entry_cluster(volume, entry);
  // For a folder at cluster 3 whose parent is at 2, "." must hold 3 and ".." must hold 2.
  const std::uint32_t expected = is_dot ? own_cluster : parent_cluster;
  if (held != expected) {
    return "its " + quoted_text(name) + " entry names cluster " + std::to_string(held) +
           " instead of " + std::to_string(expected);
  }
  return {};
}

}  // namespace dovrel::walk_check
