#pragma once
// What the commands that read an image (list, extract, verify) parse alike.

#include <cstdint>
#include <string>

namespace dovrel {

// --volume-at MIB: a whole decimal number of MiB; false, with `error` set, for anything else.
bool parse_volume_at(const std::string& value, std::uint64_t& bytes, std::string& error);

}  // namespace dovrel
