#pragma once
// The program's arguments as UTF-8 text, whatever the host gives main.

#include <string>
#include <string_view>
#include <vector>

namespace dovrel {

// The arguments without the program name. On Windows argv is in the ANSI code page, which cannot
// spell every name: there they come from the wide command line.
std::vector<std::string> program_arguments(int argc, char** argv);

#ifdef _WIN32
// Text between Dovrel (UTF-8) and the wide Windows API (UTF-16). Text that is not UTF-8 gives an
// empty wide text.
std::wstring wide_text(std::string_view utf8);
std::string utf8_text(std::wstring_view wide);
#endif

}  // namespace dovrel
