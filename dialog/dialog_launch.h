#pragma once
// On Linux and other desktops the dialog is a program of its own (dovrel-gui, in a package of its
// own, so that the command needs no toolkit): dovrel without arguments hands over to it.

#include <string>

namespace dovrel {

inline constexpr char DialogProgramName[] = "dovrel-gui";

// The dialog program installed with this one: beside this program's executable, or in the
// installation's libexec/dovrel. Empty when there is none (the command alone is installed).
std::string dialog_program();

// The dialog program's exit status when no display answered it (before it showed anything).
inline constexpr int DialogNoDisplayStatus = 2;
// Set in the dialog program's environment by dovrel, which says itself that no display answered.
inline constexpr char DialogFromCommandVariable[] = "DOVREL_DIALOG_FROM_COMMAND";

// What became of the dialog program.
struct DialogRun {
  std::string failure;      // it could not be started: why; else empty
  bool no_display = false;  // it found no display that answered
  int status = 0;           // its exit status (128 + the signal that ended it)
};

// Runs the dialog program and waits for it.
DialogRun run_dialog_program(const std::string& path);

}  // namespace dovrel
