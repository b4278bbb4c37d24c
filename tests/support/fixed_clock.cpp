#include "tests/support/fixed_clock.h"

#include <cstdlib>

#ifdef _WIN32
// Windows has no setenv: _putenv_s sets a variable, and removes it when the value is empty (an
// empty SOURCE_DATE_EPOCH and none at all mean the same to the clock).
static int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
static int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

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
