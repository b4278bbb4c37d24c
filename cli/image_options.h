#pragma once
// What the commands parse alike: the commands that read an image (list, extract, verify), and
// the exclude patterns that the build and verify both take.

#include <cstdint>
#include <string>

#include "platform/exclude_patterns.h"

namespace dovrel {

// --volume-at MIB: a whole decimal number of MiB into `bytes`; what is wrong with anything else
// (empty: it was taken).
std::string set_volume_at(std::uint64_t& bytes, const std::string& value);

// --exclude PATTERN and --exclude-from FILE: what is wrong with the value (empty: it was added).
std::string add_exclude(ExcludePatterns& excludes, const std::string& pattern);
std::string add_exclude_file(ExcludePatterns& excludes, const std::string& path);

}  // namespace dovrel
