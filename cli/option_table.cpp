#include "cli/option_table.h"

#include "platform/visible_text.h"

namespace dovrel {

OptionArgument split_option(const std::string& argument) {
  OptionArgument option{argument, {}, false};
  if (const auto equals = argument.find('=');
      argument.rfind("--", 0) == 0 && equals != std::string::npos) {
    option = {argument.substr(0, equals), argument.substr(equals + 1), true};
  }
  return option;
}

std::string usage_error_text(std::string_view command, std::string_view problem) {
  std::string text(command);
  text += ": ";
  // A problem may quote what was typed (a label, a file name): its control characters are shown.
  text += visible_text(problem);
  text += "\nTry '";
  text += command;
  text += " --help'.\n";
  return text;
}

}  // namespace dovrel
