/*
 * Looks for the separate dialog program relative to the running executable and replaces the
 * process with it; on Windows both functions are stubs.
 */
#include "app/dialog_launch.h"

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#endif

namespace dovrel {

#ifdef _WIN32
// The Windows programs carry the native dialog themselves.
std::string dialog_program() { return {}; }
std::string start_dialog_program(const std::string&) { return "no dialog program on Windows"; }
#else

std::string dialog_program() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path folder = self.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / DialogProgramName, folder.parent_path() / "libexec" / "dovrel" / DialogProgramName}) {
    // Takes the first candidate this user may execute: for /usr/bin/dovrel, /usr/bin/dovrel-gui
    // comes before /usr/libexec/dovrel/dovrel-gui.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::string start_dialog_program(const std::string& path) {
  char name[] = "dovrel-gui";
  char* const arguments[] = {name, nullptr};
  ::execv(path.c_str(), arguments);
  // Reached only when execv failed, since success never returns; errno still holds its cause.
  return std::strerror(errno);
}

#endif

}  // namespace dovrel
