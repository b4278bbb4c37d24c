// The dovrel executable: the dialog without arguments (when built with Qt and a display is
// there), the command line with them.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/verify_command.h"

#ifdef DOVREL_HAVE_UI
#include "app/ui/dovrel_app.h"
#endif

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/wide_text_win32.h"
#endif

namespace {

// Paths are UTF-8 inside Dovrel. On Windows argv is in the ANSI code page, which cannot spell
// every name: the arguments are taken from the wide command line instead, and the console is
// told that the messages are UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(dovrel::utf8_from_wide(wide[i]));
    LocalFree(wide);
    SetConsoleOutputCP(CP_UTF8);
    return arguments;
  }
#endif
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = program_arguments(argc, argv);
  if (arguments.empty()) {
#ifdef DOVREL_HAVE_UI
    if (dovrel::dialog_can_start()) return dovrel::run_dialog_application(argc, argv);
    std::cerr << "dovrel: no display for the dialog; options follow.\n\n";
#endif
    std::cerr << dovrel::command_line_usage();
    return 2;
  }
  if (arguments.front() == dovrel::VerifyWord) {
    return dovrel::run_verify_command({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
  }
  return dovrel::run_command_line(arguments, std::cout, std::cerr);
}
