#pragma once
// What the command line needs of its console: whether standard error is a terminal, and Ctrl-C
// turned into a request to stop the build.

namespace dovrel {

bool standard_error_is_terminal();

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
