// The exclude patterns: glob items, names at any depth against paths below the source, folders
// only, patterns read from a file, and patterns that would take exponential time elsewhere.

#include <gtest/gtest.h>

#include <string>

#include "app/exclude_patterns.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

// One row of the table below: a pattern, a single name without "/", and whether the two match.
struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

// The rows go through ExcludePatterns and not straight to glob_match, so the narrow strings are
// also decoded into characters. That is why "?" takes the two bytes of one accented letter. No
// pattern here holds a "/", so each is compared with the name alone.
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
  };
  for (const GlobCase& c : cases) {
    // A new object for each row, as excludes answers true when any added pattern matches and an
    // earlier row would spoil a later one.
    ExcludePatterns patterns;
    ASSERT_TRUE(patterns.add(c.pattern)) << c.pattern;
    EXPECT_EQ(patterns.excludes(c.text, false), c.matches) << c.pattern << " on " << c.text;
  }
}

struct PathCase {
  const char* pattern;
  const char* path;
  // Whether the path is asked about as a folder; it decides the rows whose pattern ends in "/".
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

// Each of these leaves an empty segment once the outer slashes are taken off: "/" and "//" shrink
// to nothing, which still splits into one empty name, and "a//b" splits into "a", "" and "b".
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
  // The first line, "ok", is accepted before the second is refused, so the count in the message
  // starts at 1 and includes every line read.
  EXPECT_FALSE(patterns.add_from_file(folder.file("bad"), &error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

// A backtracking matcher takes time exponential in the stars here; this one answers at once.
TEST(GlobMatch, ManyStarsStayBounded) {
  // The text has no "b", so the last item fails over and over. Each failure restarts behind the
  // last "*" one character further on, which makes about 20000 restarts and not one for every way
  // to share the text among the stars.
  const std::u32string text(20000, U'a');
  const std::u32string pattern = U"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(glob_match(pattern, text));
  EXPECT_TRUE(glob_match(U"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", text));
}

}  // namespace
}  // namespace dovrel
