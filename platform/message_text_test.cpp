/*
 * Checks hex_text against a table of values and least widths, and quoted against exact strings.
 */
#include "platform/message_text.h"

#include <gtest/gtest.h>

namespace dovrel {
namespace {

TEST(MessageText, HexTextPadsToTheDigitsAskedForAndNoFurther) {
  struct Case {
    std::uint32_t value;
    int digits;
    const char* text;
  };
  // Zero still gives one digit, and 0x12345 keeps its five though only four were asked for.
  const Case cases[] = {
      {0, 1, "0x0"},           {0x41, 1, "0x41"},        {0xF8, 2, "0xF8"},
      {0x7, 8, "0x00000007"},  {0xDEADBEEF, 1, "0xDEADBEEF"}, {0xDEADBEEF, 8, "0xDEADBEEF"},
      {0x12345, 4, "0x12345"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_text(c.value, c.digits), c.text) << c.value;
}

TEST(MessageText, QuotedKeepsTheTextAsItIs) {
  EXPECT_EQ(quoted(""), "\"\"");
  EXPECT_EQ(quoted("a \"b\"\\c"), "\"a \"b\"\\c\"");
}

}  // namespace
}  // namespace dovrel
