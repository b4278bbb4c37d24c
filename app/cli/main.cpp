// The dovrel executable: the command line with arguments, the dialog without them. On Windows the
// native dialog is part of this program; elsewhere the dialog is the separate dovrel-gui program
// (Qt), started when it is installed and a display can be opened.

#include <iostream>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/console.h"
#include "app/cli/dialog_launch.h"
#include "app/cli/extract_command.h"
#include "app/cli/list_command.h"
#include "app/cli/verify_command.h"
#include "app/program_arguments.h"
#include "platform/display.h"

#ifdef _WIN32
#include "app/win32/dovrel_app.h"
#endif

// Picks what to run from the first argument alone: verify, list or extract hand the remaining
// arguments to their command, and anything else goes to the build with all arguments. The build
// takes options only, so these words can not clash with an operand of it.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments = dovrel::program_arguments(argc, argv);
#ifdef _WIN32
  // The dialog returns from here, before the console output is prepared; only the command line
  // needs that.
  if (arguments.empty()) return dovrel::run_dialog_application();
  dovrel::prepare_console_output();
#else
  if (arguments.empty()) {
    // An empty name means there is no dialog to start; then only the usage text is printed.
    if (const std::string dialog = dovrel::dialog_program(); !dialog.empty()) {
      if (dovrel::display_reachable()) {
        // Coming back from this call counts as a failed start: whatever it returns is printed as
        // the cause, and the usage text follows.
        const std::string cause = dovrel::start_dialog_program(dialog);
        std::cerr << "dovrel: can not start \"" << dialog << "\": " << cause << "\n\n";
      } else {
        std::cerr << "dovrel: no display can be opened for the dialog; options follow.\n\n";
      }
    }
    std::cerr << dovrel::command_line_usage();
    return dovrel::ExitUsage;
  }
#endif
  // Has to come before the commands write their first output. From here on arguments is not empty,
  // which front() below relies on.
  dovrel::report_broken_pipes();
  int status = 0;
  if (arguments.front() == dovrel::VerifyWord) {
    status = dovrel::run_verify_command({arguments.begin() + 1, arguments.end()}, std::cout,
                                        std::cerr);
    // The status passes through here last, after the command has written its output, and what
    // comes back is the exit status of the program.
    return dovrel::finish_standard_output(std::cout, std::cerr, "dovrel verify", status);
  }
  if (arguments.front() == dovrel::ListWord) {
    status = dovrel::run_list_command({arguments.begin() + 1, arguments.end()}, std::cout,
                                      std::cerr);
    return dovrel::finish_standard_output(std::cout, std::cerr, "dovrel list", status);
  }
  if (arguments.front() == dovrel::ExtractWord) {
    status = dovrel::run_extract_command({arguments.begin() + 1, arguments.end()}, std::cout,
                                         std::cerr);
    return dovrel::finish_standard_output(std::cout, std::cerr, "dovrel extract", status);
  }
  // Only the build is told about the terminal, since it alone draws a progress line.
  status = dovrel::run_command_line(arguments, std::cout, std::cerr,
                                    dovrel::standard_error_is_terminal());
  return dovrel::finish_standard_output(std::cout, std::cerr, "dovrel", status);
}
