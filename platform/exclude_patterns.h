#pragma once
// Names and paths left out of a build: --exclude PATTERN and --exclude-from FILE.
//
// A pattern without "/" matches the name of a file or folder at any depth; one with "/" matches
// the path below the source folder ("docs/*.tmp", "/build"; a leading "/" changes nothing). A
// trailing "/" makes a pattern match folders only. "*" matches any run of characters but "/"
// (a leading dot included), "?" one character, "[abc]", "[a-z]", "[!a-z]" (or "[^a-z]") one
// character of a set, and "\" takes the character behind it as it is; a "[" that no "]" closes
// is an ordinary character. Letter case counts. Each pattern is read into items once; matching
// one name then takes at most the name's length squared steps (and never more than the
// pattern's length times the name's), whatever the pattern: there is no backtracking that could
// grow beyond that, and no item is read again on each attempt.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel {

// One glob segment (no "/" in it) read into items, each of which takes one character, but for
// "*", which takes any run of them.
struct GlobItem {
  enum class Kind : std::uint8_t { Character, AnyCharacter, AnyRun, Set };
  Kind kind = Kind::Character;
  bool negated = false;         // a set that takes what its ranges leave
  char32_t character = 0;       // of Kind::Character
  std::uint32_t first_range = 0;  // a set's ranges in GlobPattern::ranges
  std::uint32_t range_count = 0;
};

struct GlobRange {
  char32_t low = 0;
  char32_t high = 0;
};

struct GlobPattern {
  std::vector<GlobItem> items;
  std::vector<GlobRange> ranges;  // of each set sorted and merged, so a look-up halves them
};

GlobPattern compile_glob(std::u32string_view pattern);
// Whether the one segment `text` (no "/" in it) matches the glob.
bool glob_match(const GlobPattern& pattern, std::u32string_view text);
bool glob_match(std::u32string_view pattern, std::u32string_view text);

class ExcludePatterns {
 public:
  // False, with `error` naming the pattern, for one that can never match (empty, "/").
  bool add(const std::string& pattern, std::string* error = nullptr);
  // Adds the patterns of a file: one a line, blank lines and lines starting with "#" skipped, a
  // trailing carriage return dropped, and a UTF-8 byte-order mark at its start too. False, with `error`, when it cannot be read or holds a
  // pattern that add refuses.
  bool add_from_file(const std::string& path, std::string* error = nullptr);
  bool empty() const { return patterns_.empty(); }
  // `path`: the entry's path below the source folder, its names joined by "/" ("docs/a.txt").
  // `stop_requested` is asked every few patterns, however many a file brought: once it says yes,
  // the answer is false (kept) at once and the caller is to stop.
  bool excludes(std::string_view path, bool folder,
                const std::function<bool()>& stop_requested = {}) const;

 private:
  struct Pattern {
    std::vector<GlobPattern> segments;  // one for a name pattern
    bool anchored = false;                 // matched against the whole path
    bool folders_only = false;
  };
  std::vector<Pattern> patterns_;
};

}  // namespace dovrel
