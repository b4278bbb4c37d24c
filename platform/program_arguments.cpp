/*
 * Gives the arguments as UTF-8, on Windows from the wide command line with argv as the fallback
 * when that cannot be split.
 */
#include "platform/program_arguments.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/wide_text_win32.h"
#endif

namespace dovrel {

std::vector<std::string> program_arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(utf8_from_wide(wide[i]));
    // The texts are copied by now; the array from CommandLineToArgvW is released in one call.
    LocalFree(wide);
    return arguments;
  }
#endif
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

#ifdef _WIN32
std::wstring wide_text(std::string_view utf8) {
  std::wstring wide;
  // A failed conversion may leave the part before the bad byte in wide.
  if (!wide_from_utf8(utf8, wide)) wide.clear();
  return wide;
}

std::string utf8_text(std::wstring_view wide) { return utf8_from_wide(wide); }
#endif

}  // namespace dovrel
