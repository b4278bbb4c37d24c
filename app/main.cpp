// The dovrel program's entry point: it picks the front end. With arguments it is the command
// line (app/cli/); without, the dialog. On Windows the native dialog (app/win32/) is part of this
// program; elsewhere the dialog is the separate dovrel-gui program (Qt, app/ui/), started when it
// is installed and a display can be opened, and the command's usage is shown when it cannot be.

#include <iostream>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/commands.h"
#include "app/dialog_launch.h"
#include "app/program_arguments.h"
#include "platform/display.h"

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
    if (const std::string dialog = dovrel::dialog_program(); !dialog.empty()) {
      if (dovrel::display_reachable()) {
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
  return dovrel::run_command(arguments);
}
