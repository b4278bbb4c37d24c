/*
 * Holds what the sub-commands share and needs no template: the name used in messages, the printing
 * of problems and the search for --json.
 */
#include "cli/sub_command.h"

#include "platform/visible_text.h"

namespace dovrel {

std::string command_name(std::string_view word) {
  return word.empty() ? std::string("dovrel") : "dovrel " + std::string(word);
}

bool json_asked(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    // Behind "--" the same word is an operand: {"--", "--json"} answers false.
    if (argument == "--") return false;
    if (argument == "--json") return true;
  }
  return false;
}

void print_problems(std::ostream& err, const std::vector<std::string>& warnings,
                    const std::vector<std::string>& problems) {
  for (const std::string& warning : warnings) err << "warning: " << visible_text(warning) << '\n';
  for (const std::string& problem : problems) err << visible_text(problem) << '\n';
}

}  // namespace dovrel
