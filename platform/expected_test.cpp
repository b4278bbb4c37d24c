#include "platform/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace dovrel {
namespace {

enum class Step { Open, Write };

// A value that can only be moved (a host file, a store) comes out whole; a problem keeps its
// kind, words and path, and leaves no value.
TEST(Expected, HoldsAMoveOnlyValueOrTheProblem) {
  Expected<std::unique_ptr<int>, Step> value = std::make_unique<int>(7);
  ASSERT_TRUE(value);
  std::unique_ptr<int> taken = std::move(*value);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);

  const Expected<std::unique_ptr<int>, Step> refused =
      Problem<Step>{Step::Write, "No space left on device", "out.img"};
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.problem().kind, Step::Write);
  EXPECT_EQ(refused.problem().text, "No space left on device");
  EXPECT_EQ(refused.problem().path, "out.img");
}

TEST(Expected, WithoutValueSaysOnlyWhetherItWentThrough) {
  const Expected<void, Step> done;
  EXPECT_TRUE(done);
  Expected<void, Step> refused = Problem<Step>{Step::Open, "Permission denied", "a"};
  ASSERT_FALSE(refused);
  const Problem<Step> problem = std::move(refused).problem();
  EXPECT_EQ(problem.kind, Step::Open);
  EXPECT_EQ(problem.text, "Permission denied");
}

}  // namespace
}  // namespace dovrel
