#pragma once

#include <string>

namespace dovrel::testing {

// The programs outside Dovrel that unit tests call (the independent readers: fsck.fat, mtools)
// are those scripts/test-programs.txt declares beside their Debian packages, which the test
// command installs. A test names the program and gets it run; it cannot reach any other.

// Runs PROGRAM with ARGUMENTS (already quoted for the shell) and ENVIRONMENT (NAME=value
// assignments put in front) and returns its exit status, its standard output and error in
// `output`. A program the table does not declare is not run, even where the machine has it: the
// status is 127 and `output` names the program and the table; so it is for a declared program
// that is not installed, naming its package.
int run_program(const std::string& program, const std::string& arguments, std::string& output,
                const std::string& environment = "");

// Whether the independent readers can run where the tests run: they are Linux programs, which
// the Windows build's tests under Wine cannot start.
bool readers_run_here();

}  // namespace dovrel::testing
