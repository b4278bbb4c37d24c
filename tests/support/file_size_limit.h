#pragma once
// Host write errors are provoked with a file-size limit in a child process, SIGXFSZ ignored, so
// that a write past the limit fails with EFBIG instead of ending the child.

#include <cstdint>
#include <functional>

namespace dovrel::testing {

// Runs `checks` in a forked child whose files cannot grow past `limit_bytes`. A check that fails
// ends the child with ::_exit(n), n its own number from 11 on; when all hold `checks` returns.
// The test fails unless the child exits with 0 (10: the limit could not be set).
void expect_checks_under_file_size_limit(std::uint64_t limit_bytes,
                                         const std::function<void()>& checks);

}  // namespace dovrel::testing
