/*
 * Builds JSON by appending to a string. The JsonObject methods write the name through key, then
 * the value, and return the object so that calls can be chained. Only text values pass through
 * json_string: names and raw values go in as given, so a name must need no escaping.
 */
#include "platform/json_text.h"

#include <cstdio>

#include "platform/utf8.h"

namespace dovrel {

std::string json_string(const std::string& text) {
  std::string result = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      result += '\\';
      result += static_cast<char>(byte);
      ++i;
    } else if (byte == '\n' || byte == '\r' || byte == '\t') {
      result += '\\';
      result += byte == '\n' ? 'n' : byte == '\r' ? 'r' : 't';
      ++i;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      result += escaped;
      ++i;
    } else {
      const std::size_t start = i;
      // decode_utf8 moves i even when it fails, so start is kept: a bad sequence costs one byte,
      // and reading resumes at the next. The bytes FF 41 give U+FFFD, then A.
      if (decode_utf8(text, i)) {
        result.append(text, start, i - start);
      } else {
        result += "\xEF\xBF\xBD";
        i = start + 1;
      }
    }
  }
  return result + '"';
}

void JsonObject::key(const char* name) {
  // A size of 1 means that only the opening brace is there.
  if (json_.size() > 1) json_ += ',';
  json_ += '"';
  json_ += name;
  json_ += "\":";
}

JsonObject& JsonObject::text(const char* name, const std::string& value) {
  key(name);
  json_ += json_string(value);
  return *this;
}

JsonObject& JsonObject::number(const char* name, std::uint64_t value) {
  key(name);
  json_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::flag(const char* name, bool value) {
  key(name);
  json_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::null(const char* name) {
  key(name);
  json_ += "null";
  return *this;
}

JsonObject& JsonObject::raw(const char* name, const std::string& value) {
  key(name);
  json_ += value;
  return *this;
}

}  // namespace dovrel
