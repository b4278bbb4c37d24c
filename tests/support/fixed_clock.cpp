#include "tests/support/fixed_clock.h"

#include <cstdlib>

namespace dovrel::testing {

EpochVariable::EpochVariable(const char* value) {
  if (const char* old = std::getenv("SOURCE_DATE_EPOCH")) saved_ = old;
  set(value);
}

EpochVariable::~EpochVariable() {
  if (saved_) {
    ::setenv("SOURCE_DATE_EPOCH", saved_->c_str(), 1);
  } else {
    ::unsetenv("SOURCE_DATE_EPOCH");
  }
}

void EpochVariable::set(const char* value) {
  if (value) {
    ::setenv("SOURCE_DATE_EPOCH", value, 1);
  } else {
    ::unsetenv("SOURCE_DATE_EPOCH");
  }
}

}  // namespace dovrel::testing
