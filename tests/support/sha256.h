#pragma once
// SHA-256 of a byte string or a file, for tests that hold images as a short fingerprint.

#include <cstdint>
#include <string>
#include <vector>

namespace dovrel::testing {

// Lower-case hex digest.
std::string sha256_hex(const std::vector<std::uint8_t>& bytes);
// The digest of a whole file; empty when it cannot be read.
std::string sha256_of_file(const std::string& path);

}  // namespace dovrel::testing
