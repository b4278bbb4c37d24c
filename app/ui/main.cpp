// The dovrel-gui executable: the Qt dialog. dovrel starts it when it is run without arguments;
// the desktop entry starts it directly.

#include <iostream>

#include "app/ui/dovrel_app.h"
#include "platform/display.h"

int main(int argc, char** argv) {
  // Qt would abort the process with its own plea to reinstall; say what is wrong instead.
  if (!dovrel::dialog_can_start() || !dovrel::display_reachable()) {
    std::cerr << "dovrel-gui: no display can be opened for the dialog; 'dovrel --help' shows "
                 "the command line\n";
    return 2;
  }
  return dovrel::run_dialog_application(argc, argv);
}
