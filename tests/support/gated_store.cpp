/*
 * The hook runs on_write on the thread that writes, and that thread sleeps on changed_ while the
 * test asks held and passed or calls release from another; mutex_ guards the flags they share.
 */
#include "tests/support/gated_store.h"

#include <memory>
#include <string>
#include <utility>

#include "tests/support/write_hook_store.h"

namespace dovrel::testing {

WriteGate::WriteGate(std::uint64_t number, std::size_t min_bytes)
    : number_(number), min_bytes_(min_bytes) {}

WriteGate::~WriteGate() { release(); }

std::shared_ptr<HostFileSystem> WriteGate::host_files() {
  return write_hook([this](std::size_t count) { on_write(count); });
}

bool WriteGate::held() const {
  const std::lock_guard lock(mutex_);
  return held_ && !released_;
}

bool WriteGate::passed() const {
  const std::lock_guard lock(mutex_);
  return held_ && released_;
}

void WriteGate::release() {
  const std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

void WriteGate::on_write(std::size_t count) {
  std::unique_lock lock(mutex_);
  // A smaller write returns before the increment and is not counted: with number 2, writes of 512,
  // 300000 and 300000 bytes stop at the third.
  if (count < min_bytes_ || ++seen_ != number_) return;
  held_ = true;
  changed_.notify_all();
  // Waiting gives up the mutex, so release can get in; after an earlier release it returns at
  // once.
  changed_.wait(lock, [this] { return released_; });
}

}  // namespace dovrel::testing
