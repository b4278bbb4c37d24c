#pragma once
// On Linux and other desktops the dialog is a program of its own (dovrel-gui, in a package of its
// own, so that the command needs no toolkit): dovrel without arguments hands over to it.

#include <string>

namespace dovrel {

inline constexpr char DialogProgramName[] = "dovrel-gui";

// The dialog program installed with this one: beside this program's executable, or in the
// installation's libexec/dovrel. Empty when there is none (the command alone is installed).
std::string dialog_program();

// Replaces this process with the dialog program. Returns only when that failed, with the cause.
std::string start_dialog_program(const std::string& path);

}  // namespace dovrel
