#pragma once
// Holds a whole build at a chosen write of file data until the test lets it go, so that a test
// sees a running build in a known state (a file half copied, the window still live) without
// counting on timing.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "device/host_files.h"

namespace dovrel::testing {

// A build handed host_files() puts its output file behind a store that stops the writing thread at
// the `number`th write (counted from 1) of at least `min_bytes` bytes, until release(). The
// engine writes nothing that large but file contents, so the build is then held inside a file,
// after its first pieces. Destroying the gate lets a held build go; the gate must outlive the
// builds it was handed to.
class WriteGate {
 public:
  explicit WriteGate(std::uint64_t number, std::size_t min_bytes = 256 * 1024);
  ~WriteGate();
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;

  // The host the build works on (ImageBuildRequest::host_files, or a front end's seam for it).
  std::shared_ptr<HostFileSystem> host_files();

  // True while the build waits at the gate.
  bool held() const;
  // True once the build has passed the gate (it was held and let go).
  bool passed() const;
  void release();

  // For the store: counts a write and waits here when it is the one to hold.
  void on_write(std::size_t count);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t number_;
  std::size_t min_bytes_;
  std::uint64_t seen_ = 0;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace dovrel::testing
