/*
 * Runs the four parsers over tables of accepted and refused texts, with values on both sides of
 * the limits. Each loop asserts success or failure before it reads the value or the problem, so a
 * wrong outcome ends that test at once and names the text. Except for volume serial numbers,
 * refusals are compared by their full wording, so a message changed in the parser must change here
 * too.
 */
#include "builder/input_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace dovrel {
namespace {

TEST(InputText, Sizes) {
  struct Case {
    std::string_view text;
    std::uint64_t bytes;
  };
  // The GiB rows shift unsigned 64-bit operands because 2 << 30 is already 2^31, more than a
  // 32-bit int holds.
  const Case cases[] = {
      {"0", 0},
      {"1048576", 1048576},
      {"15MiB", 15 * 1048576},
      {"15mib", 15 * 1048576},
      {"7000 KiB", 7000 * 1024},
      {"100000s", 100000 * 512},
      {"100000S", 100000 * 512},
      {"2GiB", 2ull << 30},
      {"18446744073709551615", 18446744073709551615ull},
      {"17179869183GiB", 17179869183ull << 30},  // the largest number of GiB that fits
  };
  for (const Case& c : cases) {
    const auto size = parse_size_text(c.text);
    ASSERT_TRUE(size) << c.text << ": " << size.problem().text;
    EXPECT_EQ(*size, c.bytes) << c.text;
  }
}

TEST(InputText, NotSizes) {
  struct Case {
    std::string_view text;
    std::string_view problem;
  };
  const std::string_view no_size =
      "is no size: give a number of bytes, or a number with KiB, MiB, GiB or s (512-byte sectors)";
  // In "15  MiB" one space is dropped and " MiB" is left, which is no unit. The last two rows are
  // one past their limits: 2^34 GiB and 2^55 sectors both come to 2^64 bytes.
  const Case cases[] = {
      {"", no_size},
      {"MiB", no_size},
      {"15MB", no_size},  // decimal or binary: not guessed
      {"15M", no_size},
      {"15  MiB", no_size},
      {" 15MiB", no_size},
      {"-1", no_size},
      {"1.5MiB", no_size},
      {"15MiBs", no_size},
      {"18446744073709551616", "is too large"},
      {"17179869184GiB", "is too large"},
      {"36028797018963968s", "is too large"},
  };
  for (const Case& c : cases) {
    const auto size = parse_size_text(c.text);
    ASSERT_FALSE(size) << c.text;
    EXPECT_EQ(size.problem().text, c.problem) << c.text;
    EXPECT_EQ(size.problem().kind, BuildError::InvalidRequest);
  }
}

TEST(InputText, Bytes) {
  struct Case {
    std::string_view text;
    bool ok;
    std::uint8_t value;
  };
  // "256" fails by value but "0x100" by length, three digits where two are allowed. "ff" lacks the
  // prefix, so it is read as decimal and has no digits.
  const Case cases[] = {
      {"0xFF", true, 0xFF}, {"0xff", true, 0xFF}, {"0x00", true, 0}, {"0XA", true, 0x0A},
      {"255", true, 255},   {"0", true, 0},       {"256", false, 0}, {"0x100", false, 0},
      {"0x", false, 0},     {"", false, 0},       {"ff", false, 0},  {"0xG1", false, 0},
      {"1 ", false, 0},
  };
  for (const Case& c : cases) {
    const auto byte = parse_byte_text(c.text);
    ASSERT_EQ(bool(byte), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*byte, c.value) << c.text;
    } else {
      EXPECT_EQ(byte.problem().text, "is no byte: give 0x00 to 0xFF, or 0 to 255") << c.text;
    }
  }
}

TEST(InputText, VolumeIds) {
  struct Case {
    std::string_view text;
    bool ok;
    std::uint32_t value;
  };
  // "1A2B-3C4" has eight characters, so it misses the dash form and fails as plain hexadecimal at
  // the dash. "1A2B_3C4D" has nine, one more than the plain form takes.
  const Case cases[] = {
      {"1A2B3C4D", true, 0x1A2B3C4D}, {"0x1a2b3c4d", true, 0x1A2B3C4D},
      {"1A2B-3C4D", true, 0x1A2B3C4D}, {"7", true, 7},
      {"FFFFFFFF", true, 0xFFFFFFFF}, {"123456789", false, 0},
      {"1A2B-3C4", false, 0},         {"1A2B_3C4D", false, 0},
      {"", false, 0},                 {"0x", false, 0},
      {"-1", false, 0},
  };
  for (const Case& c : cases) {
    const auto id = parse_volume_id_text(c.text);
    ASSERT_EQ(bool(id), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*id, c.value) << c.text;
    }
  }
}

TEST(InputText, Counts) {
  EXPECT_EQ(*parse_count_text("512", 65535), 512u);
  EXPECT_EQ(*parse_count_text("65535", 65535), 65535u);
  EXPECT_EQ(parse_count_text("65536", 65535).problem().text, "is larger than 65535");
  // This passes even 64 bits, yet all its digits are taken, so the answer is about size and not
  // about leftover text.
  EXPECT_EQ(parse_count_text("99999999999999999999", 65535).problem().text, "is larger than 65535");
  for (const std::string_view text : {"", "-1", "+2", "2 ", "0x10", "1e3"}) {
    const auto count = parse_count_text(text, 65535);
    ASSERT_FALSE(count) << text;
    EXPECT_EQ(count.problem().text, "is not a whole number") << text;
  }
}

}  // namespace
}  // namespace dovrel
