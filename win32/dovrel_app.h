#pragma once
// The Windows program's shell: start-up of the dialog, and the console for the command line.

namespace dovrel {

// Prepares the common controls and COM for the shell's dialogs, runs the main dialog modally.
int run_dialog_application();

// Makes standard output and error reach the console of whoever started the program (the GUI
// program has none of its own) and tells the console that they are UTF-8.
void prepare_console_output();

}  // namespace dovrel
