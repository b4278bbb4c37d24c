// The dovrel program's entry point: it picks the front end. With arguments it is the command
// line (cli/); without, the dialog. On Windows the native dialog (win32/) is linked into this
// program; elsewhere the dialog is the separate dovrel-gui program (Qt, qt/), started when it
// is installed; the command's usage is shown when it is not, or when it found no display.

#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "dialog/dialog_launch.h"
#include "platform/program_arguments.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = dovrel::program_arguments(argc, argv);
#ifdef _WIN32
  if (arguments.empty()) return dovrel::run_dialog_application();
  dovrel::prepare_console_output();
#else
  if (arguments.empty()) {
    if (const std::string dialog = dovrel::dialog_program(); !dialog.empty()) {
      // The dialog program decides whether a display answers; when none does, the usage follows.
      const dovrel::DialogRun run = dovrel::run_dialog_program(dialog);
      if (!run.failure.empty()) {
        std::cerr << "dovrel: can not start \"" << dialog << "\": " << run.failure << "\n\n";
      } else if (run.no_display) {
        std::cerr << "dovrel: no display can be opened for the dialog; options follow.\n\n";
      } else {
        return run.status;
      }
    }
    std::cerr << dovrel::command_line_usage();
    return dovrel::ExitUsage;
  }
#endif
  return dovrel::run_command(arguments);
}
