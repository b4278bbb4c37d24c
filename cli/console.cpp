#include "cli/console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace dovrel {

namespace {

// Set from a signal handler or the console's own thread: lock-free, nothing else touched there.
std::atomic<bool> interrupt_seen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second one goes on to the default handler, which ends the process.
  if (interrupt_seen.exchange(true)) return FALSE;
  return TRUE;
}
#else
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

void on_signal(int) { interrupt_seen.store(true); }
#endif

}  // namespace

bool standard_error_is_terminal() {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

int standard_error_columns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
#else
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
#endif
}

void report_broken_pipes() {
#ifndef _WIN32
  ::signal(SIGPIPE, SIG_IGN);
#endif
}

#ifdef _WIN32
namespace {

bool handle_is_usable(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void prepare_console_output() {
  // Redirected streams (a file, a pipe) are used as they are; only a missing one is tied to
  // the console of the parent, when there is one.
  const bool out = handle_is_usable(STD_OUTPUT_HANDLE);
  const bool err = handle_is_usable(STD_ERROR_HANDLE);
  if ((!out || !err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
  }
  SetConsoleOutputCP(CP_UTF8);
}
#endif

int finish_standard_output(std::ostream& out, std::ostream& err, const char* command, int status) {
  errno = 0;
  out.flush();
  if (out) return status;
  const int cause = errno;
  err << command << ": can not write to standard output";
  if (cause != 0) err << ": " << std::strerror(cause);
  err << '\n';
  err.flush();
  return status == 0 ? 1 : status;
}

InterruptGuard::InterruptGuard() {
  interrupt_seen.store(false);
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // The handler is put back to the default once it ran: a second signal ends the process.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(StopSignals[i], &action, &previous[i]);
#endif
}

InterruptGuard::~InterruptGuard() {
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, FALSE);
#else
  for (int i = 0; i < 3; ++i) sigaction(StopSignals[i], &previous[i], nullptr);
#endif
}

bool InterruptGuard::interrupted() { return interrupt_seen.load(); }

void InterruptGuard::raise_for_test() { interrupt_seen.store(true); }

}  // namespace dovrel
