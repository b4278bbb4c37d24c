#pragma once
// The dialog application: what the dovrel executable starts when it is given no arguments.
// Free of Qt, so that the executable's entry point needs nothing of it.

namespace dovrel {

// The name in every message box's title and the window system's name for the application.
inline constexpr char ApplicationName[] = "Dovrel";
inline constexpr char ApplicationVersion[] = "1.4.0.0";

// Runs the main dialog until it is closed; answers the process exit status.
int run_dialog_application(int argc, char** argv);

// The application object: starts the toolkit and runs the main dialog modally.
class CDovrelApp {
 public:
  // Answers false: the dialog's own loop has run, no message loop of the application follows.
  bool InitInstance(int argc, char** argv);
};

}  // namespace dovrel
