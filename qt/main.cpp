// The dovrel-gui executable: the Qt dialog. dovrel starts it when it is run without arguments;
// the desktop entry starts it directly.

#include <cstdlib>
#include <iostream>
#include <string>

#include "dialog/dialog_launch.h"
#include "qt/display_probe.h"
#include "qt/dovrel_app.h"

int main(int argc, char** argv) {
  // dovrel says it itself, followed by its usage.
  const bool from_command = std::getenv(dovrel::DialogFromCommandVariable) != nullptr;
  ::unsetenv(dovrel::DialogFromCommandVariable);
  // Qt would abort the process with its own plea to reinstall, or wait for ever on a server that
  // never answers: decide first, and start Qt only on what answered.
  const std::string platforms = dovrel::answering_platforms();
  if (platforms.empty()) {
    if (!from_command) {
      std::cerr << "dovrel-gui: no display can be opened for the dialog; 'dovrel --help' shows "
                   "the command line\n";
    }
    return dovrel::DialogNoDisplayStatus;
  }
  ::setenv("QT_QPA_PLATFORM", platforms.c_str(), 1);
  return dovrel::run_dialog_application(argc, argv);
}
