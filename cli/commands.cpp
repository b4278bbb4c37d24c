#include "cli/commands.h"

#include <iostream>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/extract_command.h"
#include "cli/list_command.h"
#include "cli/verify_command.h"

namespace dovrel {

int run_command(const std::vector<std::string>& arguments) {
  report_broken_pipes();
  int status = 0;
  if (arguments.front() == VerifyWord) {
    status = run_verify_command({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
    return finish_standard_output(std::cout, std::cerr, "dovrel verify", status);
  }
  if (arguments.front() == ListWord) {
    status = run_list_command({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
    return finish_standard_output(std::cout, std::cerr, "dovrel list", status);
  }
  if (arguments.front() == ExtractWord) {
    status = run_extract_command({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
    return finish_standard_output(std::cout, std::cerr, "dovrel extract", status);
  }
  status = run_command_line(arguments, std::cout, std::cerr, standard_error_is_terminal());
  return finish_standard_output(std::cout, std::cerr, "dovrel", status);
}

}  // namespace dovrel
