/*
 * Reads numbers in two ways: take_decimal strips the leading decimal digits off a view and leaves
 * the rest for its caller to judge, while hexadecimal accepts a text whole or not at all. The
 * parse functions pick one by prefix or shape and turn a failure into an InvalidRequest through
 * refused. Nothing is trimmed beforehand, so a leading space or sign fails. No state is kept
 * between calls.
 */
#include "builder/input_text.h"

#include <cctype>
#include <limits>
#include <optional>
#include <string>

namespace dovrel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, and a plain char above 0x7F
    // may be negative, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The decimal digits at the start of `text`, taken off it.
struct Decimal {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  bool too_large = false;  // the number passes the limit it was read with
};
// Reading goes on after the limit is passed, so the whole number leaves `text` and the caller can
// still judge what follows it. `value` means nothing once `too_large` is set.
Decimal take_decimal(std::string_view& text, std::uint64_t max) {
  Decimal number;
  while (number.digits < text.size() && is_digit(text[number.digits])) {
    const auto digit = static_cast<std::uint64_t>(text[number.digits] - '0');
    // Tests value * 10 + digit > max without computing it, since that could wrap. With max 255 and
    // 25 read so far, a 5 gives 250 / 10 = 25 and passes; a 6 gives 249 / 10 = 24 and is too
    // large.
    if (number.value > (max - digit) / 10) number.too_large = true;
    else number.value = number.value * 10 + digit;
    ++number.digits;
  }
  text.remove_prefix(number.digits);
  return number;
}

// The hexadecimal digits of all of `text`, at most `max_digits` of them; none when it holds
// anything else or no digit.
std::optional<std::uint64_t> hexadecimal(std::string_view text, std::size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    // The callers allow at most 8 digits, so the value stays below 2^32.
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

bool has_hex_prefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

namespace {

BuildProblem refused(std::string text) { return {BuildError::InvalidRequest, std::move(text), {}}; }

}  // namespace

InputValue<std::uint64_t> parse_size_text(std::string_view text) {
  struct Unit {
    std::string_view name;
    std::uint64_t bytes;
  };
  static constexpr Unit units[] = {{"", 1}, {"s", 512}, {"KiB", 1024}, {"MiB", 1024 * 1024},
                                   {"GiB", 1024ull * 1024 * 1024}};
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::string_view rest = text;
  const Decimal number = take_decimal(rest, max);
  // Just one space is dropped; a second stays in `rest` and matches no unit.
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const Unit* unit = nullptr;
  for (const Unit& known : units) {
    // An empty `rest` matches the first unit, so a bare number counts bytes.
    if (equal_ignoring_case(rest, known.name)) unit = &known;
  }
  if (number.digits == 0 || unit == nullptr) {
    return refused("is no size: give a number of bytes, or a number with KiB, MiB, GiB or s "
                   "(512-byte sectors)");
  }
  // Dividing the limit keeps the test itself from wrapping: for GiB the quotient is 17179869183,
  // and one more is refused.
  if (number.too_large || number.value > max / unit->bytes) return refused("is too large");
  return number.value * unit->bytes;
}

InputValue<std::uint8_t> parse_byte_text(std::string_view text) {
  std::optional<std::uint64_t> value;
  if (has_hex_prefix(text)) {
    value = hexadecimal(text.substr(2), 2);
  } else {
    std::string_view rest = text;
    const Decimal number = take_decimal(rest, 255);
    if (number.digits > 0 && !number.too_large && rest.empty()) value = number.value;
  }
  if (!value) return refused("is no byte: give 0x00 to 0xFF, or 0 to 255");
  return static_cast<std::uint8_t>(*value);
}

InputValue<std::uint32_t> parse_volume_id_text(std::string_view text) {
  std::optional<std::uint64_t> value;
  // 0x with seven digits also has nine characters, so the length alone does not tell the forms
  // apart.
  if (text.size() == 9 && text[4] == '-') {
    const auto high = hexadecimal(text.substr(0, 4), 4);
    const auto low = hexadecimal(text.substr(5), 4);
    if (high && low) value = *high << 16 | *low;
  } else {
    value = hexadecimal(has_hex_prefix(text) ? text.substr(2) : text, 8);
  }
  if (!value) {
    return refused("is no volume serial number: give up to 8 hexadecimal digits, as 1A2B3C4D or "
                   "1A2B-3C4D");
  }
  return static_cast<std::uint32_t>(*value);
}

InputValue<std::uint32_t> parse_count_text(std::string_view text, std::uint32_t max) {
  std::string_view rest = text;
  const Decimal number = take_decimal(rest, max);
  // Form is judged before range: "65536x" is not a whole number, whatever the limit.
  if (number.digits == 0 || !rest.empty()) return refused("is not a whole number");
  if (number.too_large) return refused("is larger than " + std::to_string(max));
  return static_cast<std::uint32_t>(number.value);
}

}  // namespace dovrel
