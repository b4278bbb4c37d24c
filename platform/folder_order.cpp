#include "platform/folder_order.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unicode_case.h"
#include "platform/utf8.h"

namespace dovrel {

namespace {

// A name as NTFS compares it: its UTF-16 units, each upper-cased. A byte that does not start a
// well-formed UTF-8 sequence stands for itself, so that every name still gets a fixed place.
std::u16string upper_units(std::string_view name) {
  std::u16string units;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto lead = static_cast<unsigned char>(name[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC0 && lead < 0xF8) {
      extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
      code = lead & (0x3Fu >> extra);
    }
    if (i + extra >= name.size()) extra = 0;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      if ((next & 0xC0) != 0x80) {
        extra = 0;
        break;
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    if (extra == 0) code = lead;
    i += extra + 1;
    if (code > 0xFFFF) {
      append_utf16(units, code);
    } else {
      units += static_cast<char16_t>(unicode_upper(static_cast<std::uint16_t>(code)));
    }
  }
  return units;
}

}  // namespace

void sort_in_folder_order(std::vector<HostFolderEntry>& entries) {
  // Each name is upper-cased once, not once per comparison.
  std::vector<std::pair<std::u16string, HostFolderEntry>> keyed;
  keyed.reserve(entries.size());
  for (HostFolderEntry& entry : entries) {
    std::u16string key = upper_units(entry.name);
    keyed.emplace_back(std::move(key), std::move(entry));
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.name < b.second.name;
  });
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = std::move(keyed[i].second);
}

}  // namespace dovrel
