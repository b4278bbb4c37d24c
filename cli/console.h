#pragma once
// What the command line needs of its console: whether standard error is a terminal, and Ctrl-C
// turned into a request to stop the build.

#include <iosfwd>

namespace dovrel {

#ifdef _WIN32
// Makes standard output and error reach the console of whoever started the program (the
// program is a GUI one and has none of its own) and tells the console that they are UTF-8.
void prepare_console_output();
#endif

bool standard_error_is_terminal();

// Columns of the terminal that standard error is, read anew on each call (the window may have
// been resized); 0 when it is no terminal.
int standard_error_columns();

// A write to a closed pipe fails with its error instead of ending the process without a word.
void report_broken_pipes();

// The command's last step: flushes `out` (standard output) and, when that failed (a full disk,
// a closed pipe), says so on `err` and answers 1; otherwise answers `status`. What the command
// did (an image written) stays done.
int finish_standard_output(std::ostream& out, std::ostream& err, const char* command, int status);

// While one lives, Ctrl-C (and, on POSIX, SIGTERM and SIGHUP) only marks the build to stop, so
// that it can remove its unfinished image. A second Ctrl-C ends the process at once, as usual.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  static bool interrupted();
  // For tests: as if Ctrl-C had been pressed.
  static void raise_for_test();
};

}  // namespace dovrel
