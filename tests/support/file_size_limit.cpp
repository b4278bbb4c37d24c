/*
 * Runs checks in a forked child under a file-size limit and turns the way the child ended into the
 * test's result.
 */
#include "tests/support/file_size_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace dovrel::testing {

void expect_checks_under_file_size_limit(std::uint64_t limit_bytes,
                                         const std::function<void()>& checks) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(limit_bytes), static_cast<rlim_t>(limit_bytes)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    // The child must not return into the test framework, and `_exit` also skips the exit handlers
    // and stream buffers inherited from the parent.
    checks();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check number " << WEXITSTATUS(status);
}

}  // namespace dovrel::testing
