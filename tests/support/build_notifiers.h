#pragma once
// A build's messages, kept for a test instead of shown.

#include <string>

#include "builder/image_build_request.h"

namespace dovrel::testing {

// Keeps the Errors, one per line; the rest is dropped.
class ErrorText : public BuildNotifier {
 public:
  void notify(MessageKind kind, const std::string& text) override {
    if (kind == MessageKind::Error) errors += text + "\n";
  }
  std::string errors;
};

}  // namespace dovrel::testing
