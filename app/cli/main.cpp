// The dovrel executable: the dialog without arguments, the command line with them. On Linux the
// dialog is the Qt one (when built with Qt and a display is there); on Windows the native one.

#include <iostream>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/console.h"
#include "app/cli/extract_command.h"
#include "app/cli/list_command.h"
#include "app/cli/verify_command.h"
#include "app/program_arguments.h"

#ifdef DOVREL_HAVE_UI
#include "app/ui/dovrel_app.h"
#endif

#ifdef _WIN32
#include "app/win32/dovrel_app.h"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = dovrel::program_arguments(argc, argv);
#ifdef _WIN32
  if (arguments.empty()) return dovrel::run_dialog_application();
  dovrel::prepare_console_output();
#else
  if (arguments.empty()) {
#ifdef DOVREL_HAVE_UI
    if (dovrel::dialog_can_start()) return dovrel::run_dialog_application(argc, argv);
    std::cerr << "dovrel: no display for the dialog; options follow.\n\n";
#endif
    std::cerr << dovrel::command_line_usage();
    return 2;
  }
#endif
  if (arguments.front() == dovrel::VerifyWord) {
    return dovrel::run_verify_command({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
  }
  if (arguments.front() == dovrel::ListWord) {
    return dovrel::run_list_command({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
  }
  if (arguments.front() == dovrel::ExtractWord) {
    return dovrel::run_extract_command({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
  }
  return dovrel::run_command_line(arguments, std::cout, std::cerr,
                                  dovrel::standard_error_is_terminal());
}
