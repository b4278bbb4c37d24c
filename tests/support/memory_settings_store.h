#pragma once
// Remembered dialog settings held in memory, in place of the registry or a settings file.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dialog/dialog_settings.h"

namespace dovrel::testing {

class MemorySettingsStore final : public SettingsStore {
 public:
  std::optional<std::string> read(std::string_view name) const override {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void write(std::string_view name, const std::string& value) override {
    values[std::string(name)] = value;
  }
  std::map<std::string, std::string> values;
};

}  // namespace dovrel::testing
