/*
 * Both generators step a 32-bit unsigned state that wraps on overflow, so a seed gives the same
 * bytes everywhere.
 */
#include "tests/support/pattern.h"

namespace dovrel::testing {

std::vector<std::uint8_t> pattern(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t state = seed;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // Bit 0 of this state merely alternates, so the byte is taken from bits 16 to 23.
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

std::string pattern_text(std::size_t count, std::uint32_t seed) {
  const std::vector<std::uint8_t> bytes = pattern(count, seed);
  return std::string(bytes.begin(), bytes.end());
}

std::string xorshift_text(std::size_t count, std::uint32_t seed) {
  std::string bytes(count, '\0');
  // A xorshift state of zero would stay zero; the added constant lets seed 0 work.
  std::uint32_t state = 2463534242u + seed;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

}  // namespace dovrel::testing
