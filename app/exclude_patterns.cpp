#include "app/exclude_patterns.h"


#include "platform/host_file.h"
#include "platform/utf8.h"

namespace dovrel {

namespace {

// Characters as code points; a byte that is no UTF-8 stands for itself (as U+DC80 + byte, where
// no character of a valid name lies), so that such names still match themselves.
std::u32string characters(std::string_view text) {
  std::u32string result;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (const auto code = decode_utf8(text, i)) {
      result += static_cast<char32_t>(*code);
    } else {
      result += static_cast<char32_t>(0xDC00 + static_cast<unsigned char>(text[start]));
      i = start + 1;
    }
  }
  return result;
}

std::vector<std::u32string> split(const std::u32string& text) {
  std::vector<std::u32string> parts(1);
  for (const char32_t c : text) {
    if (c == U'/') parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// Whether the one-character item at `p` (a character, "?", "\x" or a "[...]" set) takes `c`;
// `next` receives where the item ends.
bool item_takes(std::u32string_view pattern, std::size_t p, char32_t c, std::size_t& next) {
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
    const std::size_t start = i;  // a "]" right here is a member, not the end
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
    // No closing bracket: the "[" is an ordinary character, as in the shell.
  }
  next = p + 1;
  return first == c;
}

}  // namespace

bool glob_match(std::u32string_view pattern, std::u32string_view text) {
  // Greedy matching that goes back only to the last "*": each item other than "*" takes exactly
  // one character, so trying a longer run for an earlier "*" can never succeed where the last
  // one failed. At most pattern length times text length steps.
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
    if (p < pattern.size() && item_takes(pattern, p, text[t], next)) {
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

bool ExcludePatterns::add(const std::string& pattern, std::string* error) {
  std::u32string text = characters(pattern);
  Pattern made;
  if (!text.empty() && text.back() == U'/') {
    made.folders_only = true;
    text.pop_back();
  }
  if (!text.empty() && text.front() == U'/') {
    made.anchored = true;
    text.erase(0, 1);
  }
  made.segments = split(text);
  if (made.segments.size() > 1) made.anchored = true;
  for (const std::u32string& segment : made.segments) {
    if (segment.empty()) {
      if (error) *error = "the exclude pattern \"" + pattern + "\" holds an empty name";
      return false;
    }
  }
  patterns_.push_back(std::move(made));
  return true;
}

bool ExcludePatterns::add_from_file(const std::string& path, std::string* error) {
  HostFile file;
  std::string cause;
  if (!file.open(path, HostFile::Mode::Read, &cause)) {
    if (error) *error = "can not read the exclude file \"" + path + "\": " + cause;
    return false;
  }
  std::string content;
  try {
    const std::uint64_t length = file.length();
    if (length > (std::uint64_t{1} << 24)) {
      if (error) *error = "the exclude file \"" + path + "\" is longer than 16 MiB";
      return false;
    }
    content.resize(static_cast<std::size_t>(length));
    content.resize(file.read_at(0, content.data(), content.size()));
  } catch (const HostFileError& failure) {
    if (error) *error = "can not read the exclude file \"" + path + "\": " + failure.description();
    return false;
  }
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    std::string cause_of_line;
    if (!add(line, &cause_of_line)) {
      if (error) *error = "\"" + path + "\" line " + std::to_string(number) + ": " + cause_of_line;
      return false;
    }
  }
  return true;
}

bool ExcludePatterns::excludes(std::string_view path, bool folder) const {
  if (patterns_.empty()) return false;
  const std::u32string text = characters(path);
  std::vector<std::u32string> names;  // split only when a pattern needs it
  const std::size_t last_slash = text.rfind(U'/');
  const std::u32string_view name =
      last_slash == std::u32string::npos ? std::u32string_view(text)
                                         : std::u32string_view(text).substr(last_slash + 1);
  for (const Pattern& pattern : patterns_) {
    if (pattern.folders_only && !folder) continue;
    if (!pattern.anchored) {
      if (glob_match(pattern.segments.front(), name)) return true;
      continue;
    }
    if (names.empty()) names = split(text);
    if (names.size() != pattern.segments.size()) continue;
    bool all = true;
    for (std::size_t i = 0; all && i < names.size(); ++i) all = glob_match(pattern.segments[i], names[i]);
    if (all) return true;
  }
  return false;
}

}  // namespace dovrel
