// The dovrel executable: the dialog without arguments (when built with Qt and a display is
// there), the command line with them.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/command_line.h"

#ifdef DOVREL_HAVE_UI
#include "app/ui/dovrel_app.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
#ifdef DOVREL_HAVE_UI
    if (dovrel::dialog_can_start()) return dovrel::run_dialog_application(argc, argv);
    std::cerr << "dovrel: no display for the dialog; options follow.\n\n";
#endif
    std::cerr << dovrel::command_line_usage();
    return 2;
  }
  return dovrel::run_command_line(arguments, std::cout, std::cerr);
}
