#include "platform/visible_text.h"

#include <gtest/gtest.h>

namespace dovrel {
namespace {

struct Case {
  std::string text;
  std::string shown;
};

TEST(VisibleText, ControlCharactersAreWrittenOut) {
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"t\x1b]0;x\x07", "t\\e]0;x\\a"},  // would set the terminal's title
      {"tab\there", "tab\\there"},
      {"cr\rline\n", "cr\\rline\\n"},
      {"del\x7f", "del\\x7f"},
      {std::string("one\x01two\0", 8), "one\\x01two\\x00"},
      {"C:\\data\\nand.img", "C:\\data\\nand.img"},          // backslashes stay
      {"r\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sum\xC3\xA9"},       // résumé
      {"csi\xC2\x9B" "2J", "csi\\u009b2J"},                    // C1 control U+009B
      {"bad\xFF" "byte", "bad\xFF" "byte"},                    // no UTF-8: left alone
  };
  for (const Case& c : cases) EXPECT_EQ(visible_text(c.text), c.shown) << c.shown;
}

// A message of several lines keeps its breaks; each line is made visible on its own.
TEST(VisibleText, LinesKeepTheirBreaks) {
  EXPECT_EQ(visible_lines("one\x1b]0;x\x07\ntwo\tthree\n"), "one\\e]0;x\\a\ntwo\\tthree\n");
  EXPECT_EQ(visible_lines("single"), "single");
  EXPECT_EQ(visible_lines(""), "");
}

}  // namespace
}  // namespace dovrel
