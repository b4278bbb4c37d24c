#pragma once
// How dovrel without arguments reaches the dialog. On Windows the dialog is part of the program
// (win32/ defines run_dialog_application, and the program links it). On Linux and other
// desktops it is a program of its own (dovrel-gui, in a package of its own, so that the command
// needs no toolkit), which dovrel hands over to.

#include <string>

namespace dovrel {

#ifdef _WIN32
// Prepares the common controls and COM for the shell's dialogs, runs the main dialog modally.
int run_dialog_application();
#endif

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
