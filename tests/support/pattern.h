#pragma once
// File content for tests: bytes that differ from their neighbours and repeat for the same seed,
// so that a shifted, cut or mixed-up copy shows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dovrel::testing {

std::vector<std::uint8_t> pattern(std::size_t count, std::uint32_t seed = 1);
// The same bytes as a string, for host files.
std::string pattern_text(std::size_t count, std::uint32_t seed = 1);

// Other bytes of the same kind (a xorshift sequence), for the trees whose images are held as
// hashes: those hashes stand for exactly these bytes.
std::string xorshift_text(std::size_t count, std::uint32_t seed);

}  // namespace dovrel::testing
