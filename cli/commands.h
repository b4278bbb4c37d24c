#pragma once
// The dovrel command as a whole: the sub-command that the first argument names (verify, list,
// extract), or a build from options.

#include <string>
#include <vector>

namespace dovrel {

// Runs the command on `arguments` (without the program name, at least one) with the process's
// standard streams; answers the exit status.
int run_command(const std::vector<std::string>& arguments);

}  // namespace dovrel
