/*
 * Looks a program up twice before running it: the table must name it, then a folder must hold it.
 * Each lookup reports a miss as an empty string, which run_program turns into status 127 and a
 * message without reaching run_command. Nothing is cached, so each call reads the table afresh.
 */
#include "tests/support/declared_programs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/temp_image.h"

namespace dovrel::testing {
namespace {

// The package that the table names for `program`, empty when it names none.
std::string declared_package(const std::string& program) {
  std::ifstream table(DOVREL_DECLARED_PROGRAMS);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream words(line);
    std::string package;
    // The first word is the package and the rest are its programs; a blank line yields no first
    // word and is skipped like a # line.
    if (!(words >> package) || package.front() == '#') continue;
    for (std::string name; words >> name;) {
      if (name == program) return package;
    }
  }
  return "";
}

// Where the program lies on this machine: a folder of PATH, or sbin, which a plain user's PATH
// may lack; empty when it is nowhere.
std::string installed_path(const std::string& program) {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::istringstream parts(path);
    for (std::string folder; std::getline(parts, folder, ':');) folders.push_back(folder);
  }
  folders.insert(folders.end(), {"/usr/sbin", "/sbin"});
  for (const std::string& folder : folders) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / program;
    std::error_code error;
    // An empty part of PATH, as in `/bin::/usr/bin`, would give a path relative to the current
    // folder. The error_code overload keeps a folder that cannot be read from throwing.
    if (!folder.empty() && std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  return "";
}

}  // namespace

int run_program(const std::string& program, const std::string& arguments, std::string& output,
                const std::string& environment) {
  const std::string package = declared_package(program);
  if (package.empty()) {
    output = program + ": not declared in " DOVREL_DECLARED_PROGRAMS
                       "; add it there beside the Debian package that brings it";
    return 127;
  }
  const std::string path = installed_path(program);
  if (path.empty()) {
    output = program + ": declared in " DOVREL_DECLARED_PROGRAMS " but not installed (Debian package " +
             package + "; scripts/install-deps.sh test installs it)";
    return 127;
  }
  // With the environment `A=1` the shell gets `A=1 '/sbin/x' arguments`; the full path spares it a
  // search of PATH, which may lack sbin.
  return run_command(environment + (environment.empty() ? "" : " ") + "'" + path + "' " + arguments,
                     output);
}

bool readers_run_here() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

}  // namespace dovrel::testing
