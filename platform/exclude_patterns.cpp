#include "platform/exclude_patterns.h"

#include <algorithm>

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

// One member of a set at `i` ("a", "\\]", "a-z", "\\a-\\z"); `next` is where the member after it starts.
struct SetMember {
  char32_t low;
  char32_t high;
  std::size_t next;
};

SetMember set_member(std::u32string_view pattern, std::size_t i) {
  char32_t low = pattern[i++];
  if (low == U'\\' && i < pattern.size()) low = pattern[i++];
  char32_t high = low;
  if (i + 1 < pattern.size() && pattern[i] == U'-' && pattern[i + 1] != U']') {
    ++i;
    high = pattern[i++];
    if (high == U'\\' && i < pattern.size()) high = pattern[i++];
  }
  return {low, high, i};
}

// For each place where a set's member (other than its first) may start, the "]" that closes the
// set, or the pattern's length when none does. Filled from the end, each place once: a "[" that
// nothing closes is then known as such at once instead of by reading to the pattern's end again.
std::vector<std::uint32_t> set_closings(std::u32string_view pattern) {
  std::vector<std::uint32_t> closing(pattern.size() + 1);
  closing[pattern.size()] = static_cast<std::uint32_t>(pattern.size());
  for (std::size_t i = pattern.size(); i-- > 0;) {
    closing[i] = pattern[i] == U']' ? static_cast<std::uint32_t>(i)
                                    : closing[set_member(pattern, i).next];
  }
  return closing;
}

void add_set(GlobPattern& made, std::u32string_view pattern, std::size_t start, std::size_t close,
             bool negated) {
  std::vector<GlobRange> ranges;
  for (std::size_t i = start; i < close;) {
    const SetMember member = set_member(pattern, i);
    if (member.low <= member.high) ranges.push_back({member.low, member.high});  // "z-a" takes none
    i = member.next;
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const GlobRange& a, const GlobRange& b) { return a.low < b.low; });
  GlobItem item{.kind = GlobItem::Kind::Set, .negated = negated};
  item.first_range = static_cast<std::uint32_t>(made.ranges.size());
  for (const GlobRange& range : ranges) {
    if (made.ranges.size() > item.first_range &&
        std::uint64_t{range.low} <= std::uint64_t{made.ranges.back().high} + 1) {
      made.ranges.back().high = std::max(made.ranges.back().high, range.high);
    } else {
      made.ranges.push_back(range);
    }
  }
  item.range_count = static_cast<std::uint32_t>(made.ranges.size()) - item.first_range;
  made.items.push_back(item);
}

bool item_takes(const GlobPattern& pattern, const GlobItem& item, char32_t c) {
  switch (item.kind) {
    case GlobItem::Kind::Character: return item.character == c;
    case GlobItem::Kind::AnyCharacter: return true;
    case GlobItem::Kind::AnyRun: return false;  // the matcher handles it
    case GlobItem::Kind::Set: {
      const GlobRange* first = pattern.ranges.data() + item.first_range;
      const GlobRange* last = first + item.range_count;
      // The first range that starts beyond `c`; the one before it is the only one that can hold it.
      const GlobRange* after =
          std::upper_bound(first, last, c, [](char32_t v, const GlobRange& r) { return v < r.low; });
      const bool taken = after != first && c <= (after - 1)->high;
      return taken != item.negated;
    }
  }
  return false;
}

}  // namespace

GlobPattern compile_glob(std::u32string_view pattern) {
  GlobPattern made;
  std::vector<std::uint32_t> closing;  // only for a pattern with a "["
  for (std::size_t p = 0; p < pattern.size();) {
    const char32_t first = pattern[p];
    if (first == U'*') {
      // A run of stars is one: each would only try what the last one tries.
      if (made.items.empty() || made.items.back().kind != GlobItem::Kind::AnyRun) {
        made.items.push_back({.kind = GlobItem::Kind::AnyRun});
      }
      ++p;
      continue;
    }
    if (first == U'?') {
      made.items.push_back({.kind = GlobItem::Kind::AnyCharacter});
      ++p;
      continue;
    }
    if (first == U'\\' && p + 1 < pattern.size()) {
      made.items.push_back({.kind = GlobItem::Kind::Character, .character = pattern[p + 1]});
      p += 2;
      continue;
    }
    if (first == U'[') {
      std::size_t i = p + 1;
      const bool negated = i < pattern.size() && (pattern[i] == U'!' || pattern[i] == U'^');
      if (negated) ++i;
      // The first member is taken even when it is a "]"; the set ends at the next "]" after it.
      if (i < pattern.size()) {
        if (closing.empty()) closing = set_closings(pattern);
        const std::size_t close = closing[set_member(pattern, i).next];
        if (close < pattern.size()) {
          add_set(made, pattern, i, close, negated);
          p = close + 1;
          continue;
        }
      }
      // No closing bracket: the "[" is an ordinary character, as in the shell.
    }
    made.items.push_back({.kind = GlobItem::Kind::Character, .character = first});
    ++p;
  }
  return made;
}

bool glob_match(const GlobPattern& pattern, std::u32string_view text) {
  // Greedy matching that goes back only to the last "*": each item other than "*" takes exactly
  // one character, so trying a longer run for an earlier "*" can never succeed where the last
  // one failed. The text's start for the last "*" only moves on, so at most text length squared
  // steps, however long the pattern.
  const std::vector<GlobItem>& items = pattern.items;
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = items.size();
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < items.size() && items[p].kind == GlobItem::Kind::AnyRun) {
      star = p++;
      star_text = t;
      continue;
    }
    if (p < items.size() && item_takes(pattern, items[p], text[t])) {
      ++p;
      ++t;
      continue;
    }
    if (star == items.size()) return false;
    p = star + 1;
    t = ++star_text;
  }
  if (p < items.size() && items[p].kind == GlobItem::Kind::AnyRun) ++p;
  return p == items.size();
}

bool glob_match(std::u32string_view pattern, std::u32string_view text) {
  return glob_match(compile_glob(pattern), text);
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
  const std::vector<std::u32string> segments = split(text);
  if (segments.size() > 1) made.anchored = true;
  for (const std::u32string& segment : segments) {
    if (segment.empty()) {
      if (error) *error = "the exclude pattern \"" + pattern + "\" holds an empty name";
      return false;
    }
    made.segments.push_back(compile_glob(segment));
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
  // Read to the end whatever length the host reports: a file of the kernel's (/proc) reports 0
  // and holds more, and its patterns must not be silently dropped.
  constexpr std::size_t MaxLength = std::size_t{1} << 24;
  std::string content;
  try {
    content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.length(), MaxLength)) + 1);
    std::size_t got = 0;
    while (std::size_t read = file.read_at(got, content.data() + got, content.size() - got)) {
      got += read;
      if (got > MaxLength) {
        if (error) *error = "the exclude file \"" + path + "\" is longer than 16 MiB";
        return false;
      }
      if (got == content.size()) content.resize(std::min(2 * content.size(), MaxLength + 1));
    }
    content.resize(got);
  } catch (const HostFileError& failure) {
    if (error) *error = "can not read the exclude file \"" + path + "\": " + failure.description();
    return false;
  }
  // Editors on Windows may begin a UTF-8 file with a byte-order mark; kept, it would become part
  // of the first pattern, which would then match nothing.
  constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
  std::size_t start = content.starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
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

bool ExcludePatterns::excludes(std::string_view path, bool folder,
                               const std::function<bool()>& stop_requested) const {
  // Each pattern costs at most the name's length squared steps, so a stop is seen within a few
  // milliseconds however many patterns a file brought.
  constexpr std::size_t PatternsBetweenStopChecks = 64;
  if (patterns_.empty()) return false;
  const std::u32string text = characters(path);
  std::vector<std::u32string> names;  // split only when a pattern needs it
  const std::size_t last_slash = text.rfind(U'/');
  const std::u32string_view name =
      last_slash == std::u32string::npos ? std::u32string_view(text)
                                         : std::u32string_view(text).substr(last_slash + 1);
  for (std::size_t index = 0; index < patterns_.size(); ++index) {
    if (stop_requested && index % PatternsBetweenStopChecks == PatternsBetweenStopChecks - 1 &&
        stop_requested()) {
      return false;
    }
    const Pattern& pattern = patterns_[index];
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
