// The exclude patterns: glob items, names at any depth against paths below the source, folders
// only, patterns read from a file, patterns that would take exponential time elsewhere or that
// once were read again on every attempt, and a stop asked while many patterns are tried.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/exclude_patterns.h"
#include "tests/support/reference_glob.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(GlobMatch, TakesShellItems) {
  const GlobCase cases[] = {
      {"abc", "abc", true},        {"abc", "abd", false},      {"abc", "ab", false},
      {"*", "", true},             {"*", ".git", true},        {"*.o", "main.o", true},
      {"*.o", "main.c", false},    {"*.o", ".o", true},        {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},  {"*~", "notes.txt~", true}, {"?", "a", true},
      {"?", "", false},            {"?", "ab", false},         {"??.c", "ab.c", true},
      {"[abc]x", "bx", true},      {"[abc]x", "dx", false},    {"[a-c]", "b", true},
      {"[!a-c]", "b", false},      {"[^a-c]", "d", true},      {"[]a]", "]", true},
      {"[a-]", "-", true},         {"[", "[", true},           {"a[b", "a[b", true},
      {"\\*", "*", true},          {"\\*", "a", false},        {"[\\]]", "]", true},
      {"Makefile", "makefile", false},
      {"*\xC3\xA9*", "caf\xC3\xA9", true},  // one character, two bytes
      {"caf?", "caf\xC3\xA9", true},
      // A "[" that nothing closes is a character; what follows it is read as items.
      {"[a", "[a", true},          {"[a", "a", false},         {"*[*", "x[y", true},
      {"[!", "[!", true},          {"[!]", "[!]", true},       {"[]", "[]", true},
      {"[\\]", "[]", true},        {"[\\]", "[\\]", false},    {"[a\\", "[a\\", true},
      {"[a-", "[a-", true},        {"[[]", "[", true},         {"[[]]", "[]", true},
      // Ranges: reversed ones take nothing, escaped ends, a "-" at either end is a member.
      {"[z-a]", "m", false},       {"[!z-a]", "m", true},      {"[-a]", "-", true},
      {"[\\a-\\c]", "b", true},    {"[a-cx-z]", "y", true},    {"[a-cx-z]", "m", false},
      {"[]-a]", "^", true},        {"[^]]", "a", true},        {"[^]]", "]", false},
      {"[a-c-e]", "-", true},      {"[a-c-e]", "d", false},    {"[b-dc-f]", "f", true},
      {"\\", "\\", true},          {"a\\", "a\\", true},       {"***a", "ba", true},
  };
  for (const GlobCase& c : cases) {
    ExcludePatterns patterns;
    ASSERT_TRUE(patterns.add(c.pattern)) << c.pattern;
    EXPECT_EQ(patterns.excludes(c.text, false), c.matches) << c.pattern << " on " << c.text;
  }
}

struct PathCase {
  const char* pattern;
  const char* path;
  bool folder;
  bool excluded;
};

TEST(ExcludePatterns, NamesAtAnyDepthPathsFromTheSource) {
  const PathCase cases[] = {
      {".git", ".git", true, true},
      {".git", "lib/vendor/.git", true, true},
      {".git", "lib/.github", true, false},
      {"*.tmp", "docs/a.tmp", false, true},
      {"docs/*.tmp", "docs/a.tmp", false, true},
      {"docs/*.tmp", "other/docs/a.tmp", false, false},  // a path is taken from the source
      {"docs/*.tmp", "docs/sub/a.tmp", false, false},    // "*" does not cross "/"
      {"/build", "build", true, true},
      {"/build", "src/build", true, false},
      {"*/build", "src/build", true, true},
      {"build/", "src/build", true, true},  // folders only
      {"build/", "src/build", false, false},
      {"docs/", "docs", true, true},
  };
  for (const PathCase& c : cases) {
    ExcludePatterns patterns;
    ASSERT_TRUE(patterns.add(c.pattern)) << c.pattern;
    EXPECT_EQ(patterns.excludes(c.path, c.folder), c.excluded) << c.pattern << " on " << c.path;
  }
}

TEST(ExcludePatterns, RefusesPatternsThatCanMatchNothing) {
  for (const char* pattern : {"", "/", "a//b", "//"}) {
    ExcludePatterns patterns;
    std::string error;
    EXPECT_FALSE(patterns.add(pattern, &error)) << pattern;
    EXPECT_NE(error.find("exclude pattern"), std::string::npos) << error;
  }
}

TEST(ExcludePatterns, ReadsOnePatternALineWithComments) {
  testing::TempFolder folder;
  testing::write_host_file(folder.path() / "ex", "# build output\r\n*.o\n\n  \nbuild/\n#*.c\n");
  ExcludePatterns patterns;
  std::string error;
  ASSERT_TRUE(patterns.add_from_file(folder.file("ex"), &error)) << error;
  EXPECT_TRUE(patterns.excludes("x/main.o", false));
  EXPECT_TRUE(patterns.excludes("build", true));
  EXPECT_FALSE(patterns.excludes("main.c", false));  // a comment, not a pattern
  EXPECT_TRUE(patterns.excludes("  ", false));       // blank but not empty: a name of spaces

  EXPECT_FALSE(patterns.add_from_file(folder.file("missing"), &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  testing::write_host_file(folder.path() / "bad", "ok\na//b\n");
  EXPECT_FALSE(patterns.add_from_file(folder.file("bad"), &error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

#ifndef _WIN32
// A file of the kernel's reports a length of 0 and holds more: it is read to its end, so that no
// pattern of it is silently dropped.
TEST(ExcludePatterns, ReadsAFileThatReportsNoLengthToItsEnd) {
  const std::string path = "/proc/self/comm";  // the process's name and a line end
  if (std::filesystem::file_size(path) != 0) GTEST_SKIP() << path << " reports its length";
  std::string name;
  std::getline(std::ifstream(path), name);
  ASSERT_FALSE(name.empty());
  ExcludePatterns patterns;
  std::string error;
  ASSERT_TRUE(patterns.add_from_file(path, &error)) << error;
  EXPECT_TRUE(patterns.excludes("logs/" + name, false));
}
#endif

// A byte-order mark opens a file that Windows editors save: it is no part of the first pattern.
// One anywhere else is a character of its line, as any other.
TEST(ExcludePatterns, DropsAByteOrderMarkAtTheFileStart) {
  testing::TempFolder folder;
  testing::write_host_file(folder.path() / "ex", "\xEF\xBB\xBF*.o\r\n\xEF\xBB\xBF" "build/\r\n");
  ExcludePatterns patterns;
  std::string error;
  ASSERT_TRUE(patterns.add_from_file(folder.file("ex"), &error)) << error;
  EXPECT_TRUE(patterns.excludes("src/main.o", false));
  EXPECT_FALSE(patterns.excludes("build", true));
  EXPECT_TRUE(patterns.excludes("\xEF\xBB\xBF" "build", true));

  testing::write_host_file(folder.path() / "comment", "\xEF\xBB\xBF# comment first\n*.tmp\n");
  ExcludePatterns commented;
  ASSERT_TRUE(commented.add_from_file(folder.file("comment"), &error)) << error;
  EXPECT_FALSE(commented.excludes("# comment first", false));
  EXPECT_TRUE(commented.excludes("a.tmp", false));
}

// A file of many patterns: a stop asked meanwhile ends the matching with the entry kept, long
// before the pattern that would match it is reached.
TEST(ExcludePatterns, AStopEndsMatchingManyPatterns) {
  ExcludePatterns patterns;
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(patterns.add("*x" + std::to_string(i)));
  ASSERT_TRUE(patterns.add("last"));
  int asked = 0;
  EXPECT_TRUE(patterns.excludes("last", false, [&asked] { return ++asked, false; }));
  EXPECT_GT(asked, 100);  // asked every few patterns, not once per entry
  asked = 0;
  EXPECT_FALSE(patterns.excludes("last", false, [&asked] { return ++asked, true; }));
  EXPECT_EQ(asked, 1);
}

// Every string of up to `length` characters of `alphabet`.
std::vector<std::u32string> glob_test_strings(std::u32string_view alphabet, std::size_t length) {
  std::vector<std::u32string> all{U""};
  for (std::size_t from = 0, size = 1; size <= length; ++size) {
    const std::size_t to = all.size();
    for (std::size_t i = from; i < to; ++i) {
      for (const char32_t c : alphabet) all.push_back(all[i] + c);
    }
    from = to;
  }
  return all;
}

// Every pattern of up to five items of the glob's own characters against every short text: the
// items read once match exactly as the items read on each attempt did.
TEST(GlobMatch, MatchesAsTheMatcherThatReadItemsOnEachAttempt) {
  const std::vector<std::u32string> patterns = glob_test_strings(U"a*?[]!-\\", 5);
  const std::vector<std::u32string> texts = glob_test_strings(U"ab]-\\", 3);
  std::size_t differing = 0;
  for (const std::u32string& pattern : patterns) {
    const GlobPattern compiled = compile_glob(pattern);
    for (const std::u32string& text : texts) {
      const bool expected = testing::reference_glob_match(pattern, text);
      if (glob_match(compiled, text) != expected && ++differing <= 10) {
        ADD_FAILURE() << "pattern of " << pattern.size() << " characters, text of " << text.size()
                      << ": " << std::string(pattern.begin(), pattern.end()) << " on "
                      << std::string(text.begin(), text.end()) << " should give " << expected;
      }
    }
  }
  EXPECT_EQ(differing, 0u);
}

// Patterns that once took minutes: a "[" that nothing closes was read to the pattern's end on
// each attempt, and a long set on each character.
TEST(GlobMatch, UnclosedBracketsAndLongSetsAreReadOnce) {
  const std::u32string brackets(100000, U'[');
  const std::u32string name(240, U'[');
  EXPECT_FALSE(glob_match(U"*" + brackets, name));
  EXPECT_TRUE(glob_match(U"*" + brackets, brackets));
  EXPECT_TRUE(glob_match(U"[" + name, U"[" + name));
  EXPECT_FALSE(glob_match(U"*" + brackets + U"\\]", name + U"]"));  // an escaped "]" closes none

  std::u32string long_set = U"*[";
  for (int i = 0; i < 100000; ++i) long_set += static_cast<char32_t>(U'\x4E00' + 2 * i);
  long_set += U"]";
  EXPECT_TRUE(glob_match(long_set, std::u32string(250, U'a') + U'\x4E02'));
  EXPECT_FALSE(glob_match(long_set, std::u32string(250, U'a') + U'\x4E01'));

  ExcludePatterns patterns;
  ASSERT_TRUE(patterns.add("*" + std::string(1000000, '[')));
  EXPECT_FALSE(patterns.excludes(std::string(255, '['), false));
}

// A backtracking matcher takes time exponential in the stars here; this one answers at once.
TEST(GlobMatch, ManyStarsStayBounded) {
  const std::u32string text(20000, U'a');
  const std::u32string pattern = U"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(glob_match(pattern, text));
  EXPECT_TRUE(glob_match(U"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", text));
}

}  // namespace
}  // namespace dovrel
