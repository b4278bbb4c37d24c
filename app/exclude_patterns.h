#pragma once
// Names and paths left out of a build: --exclude PATTERN and --exclude-from FILE.
//
// A pattern without "/" matches the name of a file or folder at any depth; one with "/" matches
// the path below the source folder ("docs/*.tmp", "/build"; a leading "/" changes nothing). A
// trailing "/" makes a pattern match folders only. "*" matches any run of characters but "/"
// (a leading dot included), "?" one character, "[abc]", "[a-z]", "[!a-z]" (or "[^a-z]") one
// character of a set, and "\" takes the character behind it as it is. Letter case counts.
// Matching takes time in proportion to the pattern's length times the name's, whatever the
// pattern: there is no backtracking that could grow beyond that.

#include <string>
#include <string_view>
#include <vector>

namespace dovrel {

// Whether the one segment `text` (no "/" in it) matches the glob `pattern` (no "/" either).
bool glob_match(std::u32string_view pattern, std::u32string_view text);

class ExcludePatterns {
 public:
  // False, with `error` naming the pattern, for one that can never match (empty, "/").
  bool add(const std::string& pattern, std::string* error = nullptr);
  // Adds the patterns of a file: one a line, blank lines and lines starting with "#" skipped, a
  // trailing carriage return dropped. False, with `error`, when it cannot be read or holds a
  // pattern that add refuses.
  bool add_from_file(const std::string& path, std::string* error = nullptr);
  bool empty() const { return patterns_.empty(); }
  // `path`: the entry's path below the source folder, its names joined by "/" ("docs/a.txt").
  bool excludes(std::string_view path, bool folder) const;

 private:
  struct Pattern {
    std::vector<std::u32string> segments;  // one for a name pattern
    bool anchored = false;                 // matched against the whole path
    bool folders_only = false;
  };
  std::vector<Pattern> patterns_;
};

}  // namespace dovrel
