// Fuzz target of the exclude patterns: any bytes as a pattern (from --exclude) and as an exclude
// file (--exclude-from), matched against any path. Beyond what the sanitizers catch, a segment's
// items read once must match as the plain matcher that reads them on each attempt does, and a
// stop asked at once must end the matching with the entry kept.
//
// Input: one byte of flags (bit 0: the entry is a folder), then the pattern, a zero byte and the
// path; without a zero byte the pattern is the path too.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/exclude_patterns.h"
#include "tests/support/reference_glob.h"

namespace dovrel::fuzz {
namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "exclude fuzz: %s\n", what.c_str());
  std::abort();
}

// Bytes as characters one for one: the matcher's items do not care what the characters are.
std::u32string byte_characters(std::string_view bytes) {
  std::u32string characters;
  for (const char byte : bytes) characters += static_cast<char32_t>(static_cast<unsigned char>(byte));
  return characters;
}

// The process's one exclude file, removed when it ends.
struct ExcludeFile {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("dovrel-exclude-fuzz-" + std::to_string(::getpid())))
                         .string();
  ~ExcludeFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::string& exclude_file_path() {
  static const ExcludeFile file;
  return file.path;
}

void check_segments(std::string_view pattern, std::string_view path) {
  // The plain matcher reads a "[" to the pattern's end on every attempt: it is asked only where
  // that stays quick.
  if (pattern.size() > 128 || path.size() > 64) return;
  const std::u32string glob = byte_characters(pattern);
  const GlobPattern compiled = compile_glob(glob);
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::u32string name = byte_characters(path.substr(start, end - start));
    if (glob_match(compiled, name) != testing::reference_glob_match(glob, name)) {
      fail("a segment matches otherwise than it did: pattern of " + std::to_string(glob.size()) +
           " characters, name of " + std::to_string(name.size()));
    }
    start = end + 1;
  }
}

}  // namespace
}  // namespace dovrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovrel;
  if (size == 0) return 0;
  const bool folder = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = rest.find('\0');
  const std::string pattern(rest.substr(0, split));
  const std::string path(split == std::string_view::npos ? rest : rest.substr(split + 1));

  fuzz::check_segments(pattern, path);

  ExcludePatterns single;
  if (single.add(pattern)) single.excludes(path, folder);

  ExcludePatterns from_file;
  {
    std::ofstream out(fuzz::exclude_file_path(), std::ios::binary | std::ios::trunc);
    out << pattern;
  }
  std::string error;
  if (from_file.add_from_file(fuzz::exclude_file_path(), &error)) {
    const bool excluded = from_file.excludes(path, folder);
    int asked = 0;
    const bool stopped = from_file.excludes(path, folder, [&asked] { return ++asked, true; });
    // A stop asked at once: the entry is kept, unless a pattern before the first check took it.
    if (stopped && (!excluded || asked > 0)) fuzz::fail("a stop did not end the matching");
    if (asked == 0 && stopped != excluded) fuzz::fail("a stop never asked changed the answer");
  } else if (error.empty()) {
    fuzz::fail("an exclude file refused without a cause");
  }
  return 0;
}
