#include "cli/image_options.h"

#include <algorithm>

#include "readback/image_volume.h"

namespace dovrel {

std::string set_volume_at(std::uint64_t& bytes, const std::string& value) {
  // At most 2^24 MiB (16 TiB): far beyond any memory, and the product cannot overflow.
  constexpr std::uint64_t Largest = std::uint64_t{1} << 24;
  std::uint64_t mib = 0;
  bool whole = !value.empty();
  for (const char c : value) {
    if (c < '0' || c > '9') whole = false;
    // Held just past the largest, however many digits follow (leading zeros change nothing).
    if (whole) mib = std::min(mib * 10 + static_cast<std::uint64_t>(c - '0'), Largest + 1);
  }
  if (!whole) {
    return "option --volume-at takes a whole decimal number of MiB, not \"" + value + "\"";
  }
  if (mib > Largest) {
    return "option --volume-at " + value + " is out of range: at most " + std::to_string(Largest) +
           " MiB (16 TiB)";
  }
  bytes = mib * BytesPerMib;
  return {};
}

std::string add_exclude(ExcludePatterns& excludes, const std::string& pattern) {
  std::string error;
  return excludes.add(pattern, &error) ? std::string() : error;
}

std::string add_exclude_file(ExcludePatterns& excludes, const std::string& path) {
  std::string error;
  return excludes.add_from_file(path, &error) ? std::string() : error;
}

}  // namespace dovrel
