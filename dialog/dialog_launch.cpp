#include "dialog/dialog_launch.h"

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

extern char** environ;
#endif

namespace dovrel {

#ifdef _WIN32
// The Windows programs carry the native dialog themselves.
std::string dialog_program() { return {}; }
DialogRun run_dialog_program(const std::string&) { return {"no dialog program on Windows"}; }
#else

std::string dialog_program() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path folder = self.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / DialogProgramName, folder.parent_path() / "libexec" / "dovrel" / DialogProgramName}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

DialogRun run_dialog_program(const std::string& path) {
  char name[] = "dovrel-gui";
  char* const arguments[] = {name, nullptr};
  // The environment as it is, plus the mark that keeps the program's own no-display line back.
  std::string mark = std::string(DialogFromCommandVariable) + "=1";
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  environment.push_back(mark.data());
  environment.push_back(nullptr);
  pid_t child = 0;
  // A program that could not be executed is reported here, not by a child's exit status.
  if (const int error = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, arguments,
                                      environment.data());
      error != 0) {
    return {std::strerror(error)};
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {std::strerror(errno)};
  }
  DialogRun run;
  if (WIFSIGNALED(status)) {
    run.status = 128 + WTERMSIG(status);
  } else {
    run.status = WEXITSTATUS(status);
    run.no_display = run.status == DialogNoDisplayStatus;
  }
  return run;
}

#endif

}  // namespace dovrel
