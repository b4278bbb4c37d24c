#pragma once
// Pieces of the JSON that the command's --json outputs print: one object per output, built by
// appending, so that every output escapes and spells its values alike.

#include <cstdint>
#include <string>

namespace dovrel {

// A JSON string: quotes, backslashes and control characters escaped; bytes that are no UTF-8
// (a host name may hold any) become U+FFFD, so that the document always parses.
std::string json_string(const std::string& text);

// Appends `,"name":value` (or `"name":value` right behind an opening brace) to an object being
// built.
class JsonObject {
 public:
  JsonObject& text(const char* name, const std::string& value);
  JsonObject& number(const char* name, std::uint64_t value);
  JsonObject& flag(const char* name, bool value);
  JsonObject& null(const char* name);
  // `value` is JSON already (an array or an object).
  JsonObject& raw(const char* name, const std::string& value);
  std::string done() const { return json_ + "}"; }

 private:
  void key(const char* name);
  std::string json_ = "{";
};

}  // namespace dovrel
