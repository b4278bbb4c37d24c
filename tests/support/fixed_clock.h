#pragma once
// The clock of the engine and the formatter follows SOURCE_DATE_EPOCH; these fixtures set it
// for one test and put the old value back.

#include <optional>
#include <string>

namespace dovrel::testing {

// Sets SOURCE_DATE_EPOCH to `value` (nullptr: clears it) for the life of the object and puts
// the old value back afterwards.
class EpochVariable {
 public:
  explicit EpochVariable(const char* value);
  ~EpochVariable();
  EpochVariable(const EpochVariable&) = delete;
  EpochVariable& operator=(const EpochVariable&) = delete;

  // Moves the pinned time on, e.g. to tell a creation stamp from a later write.
  void set(const char* value);

 private:
  std::optional<std::string> saved_;
};

// 2023-11-14 22:13:20 UTC.
inline constexpr const char* FixedEpoch = "1700000000";

// Pins the clock at FixedEpoch for one test.
class FixedClock : public EpochVariable {
 public:
  FixedClock() : EpochVariable(FixedEpoch) {}
};

}  // namespace dovrel::testing
