#pragma once
// The glob matcher as it was before patterns were read into items once, each item read again on
// every attempt (a "[" to the pattern's end when nothing closes it): slow on long patterns, but
// plain. The unit test and the fuzz target hold the matcher to it.

#include <cstddef>
#include <string_view>

namespace dovrel::testing {

inline bool reference_item_takes(std::u32string_view pattern, std::size_t p, char32_t c, std::size_t& next) {
  const char32_t first = pattern[p];
  if (first == U'?') {
    next = p + 1;
    return true;
  }
  if (first == U'\\' && p + 1 < pattern.size()) {
    next = p + 2;
    return pattern[p + 1] == c;
  }
  if (first == U'[') {
    std::size_t i = p + 1;
    const bool negated = i < pattern.size() && (pattern[i] == U'!' || pattern[i] == U'^');
    if (negated) ++i;
    const std::size_t start = i;
    bool taken = false;
    while (i < pattern.size()) {
      if (pattern[i] == U']' && i != start) {
        next = i + 1;
        return taken != negated;
      }
      char32_t low = pattern[i++];
      if (low == U'\\' && i < pattern.size()) low = pattern[i++];
      char32_t high = low;
      if (i + 1 < pattern.size() && pattern[i] == U'-' && pattern[i + 1] != U']') {
        ++i;
        high = pattern[i++];
        if (high == U'\\' && i < pattern.size()) high = pattern[i++];
      }
      if (c >= low && c <= high) taken = true;
    }
  }
  next = p + 1;
  return first == c;
}

inline bool reference_glob_match(std::u32string_view pattern, std::u32string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::u32string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_text = t;
      continue;
    }
    std::size_t next = 0;
    if (p < pattern.size() && reference_item_takes(pattern, p, text[t], next)) {
      p = next;
      ++t;
      continue;
    }
    if (star == std::u32string_view::npos) return false;
    p = star + 1;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

}  // namespace dovrel::testing
