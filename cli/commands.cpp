/*
 * Picks a handler by comparing the first argument with a table of words; without a match the whole
 * list goes to the build. Broken pipes are made to report errors before either path writes. Both
 * paths end in a flush of standard output, which can turn status 0 into 1.
 */
#include "cli/commands.h"

#include <iostream>
#include <string_view>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/extract_command.h"
#include "cli/list_command.h"
#include "cli/verify_command.h"

namespace dovrel {

namespace {

// The sub-commands that a first argument names; any other is the build's first option.
struct NamedCommand {
  std::string_view word;
  int (*run)(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
};

const NamedCommand SubCommands[] = {
    {VerifyWord, run_verify_command},
    {ListWord, run_list_command},
    {ExtractWord, run_extract_command},
};

}  // namespace

int run_command(const std::vector<std::string>& arguments) {
  report_broken_pipes();
  for (const NamedCommand& command : SubCommands) {
    if (arguments.front() != command.word) continue;
    // The word itself is dropped: {"list", "a.img"} reaches its handler as {"a.img"}.
    const int status = command.run({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
    return finish_standard_output(std::cout, std::cerr, command_name(command.word).c_str(),
                                  status);
  }
  const int status =
      run_command_line(arguments, std::cout, std::cerr, standard_error_is_terminal());
  return finish_standard_output(std::cout, std::cerr, command_name({}).c_str(), status);
}

}  // namespace dovrel
