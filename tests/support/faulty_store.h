#pragma once
// A sector store that fails on purpose: the Nth read or write, or any write that reaches past the
// room it is given, as a full disk would. Failures are raised as the host file raises them, so
// every failure path of the device, the engine and the build can be driven without host tricks.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "device/host_files.h"
#include "device/image_device.h"
#include "device/sector_store.h"

namespace dovrel::testing {

class FaultyStore final : public SectorStore {
 public:
  static constexpr std::uint64_t Never = 0;
  static constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();

  explicit FaultyStore(std::unique_ptr<SectorStore> inner) : inner_(std::move(inner)) {}

  // Counted from 1 over the store's life; Never: no such failure.
  std::uint64_t fail_read_number = Never;
  std::uint64_t fail_write_number = Never;
  // Counted from 1 like the above: the device sets the store's length once, when it cuts it at
  // the close.
  std::uint64_t fail_length_number = Never;
  // A length beyond this is refused, as on a drive whose files cannot be that long (FAT32:
  // 4 GiB - 1); such a drive refuses writes past it too (`room`).
  std::uint64_t max_length = Unlimited;
  bool fail_close = false;
  // A write whose last byte lies at or past this position fails, and writes nothing.
  std::uint64_t room = Unlimited;
  // What a write past `room` says: a full disk, or (EFBIG's text) a file that may grow no more.
  std::string room_description = "No space left on device";
  // What the failures say, as the host's own description would.
  std::string description = "Input/output error";
  // The path the failures carry: the store's name when empty. The host's own carry the file's
  // real path, which need not be the name the store is shown by.
  std::string raised_path;
  // Where the counts are kept as well, for a test that needs them after the device has dropped
  // the store.
  struct Tally {
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
  };
  Tally* tally = nullptr;

  std::uint64_t reads() const { return reads_; }
  std::uint64_t writes() const { return writes_; }
  SectorStore& inner() { return *inner_; }

  const std::string& name() const override { return inner_->name(); }
  std::uint64_t length() const override { return inner_->length(); }
  void set_length(std::uint64_t length) override;
  std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count) override;
  void write_at(std::uint64_t position, const void* buffer, std::size_t count) override;
  void close() override;

 private:
  const std::string& failure_path() const;

  std::unique_ptr<SectorStore> inner_;
  std::uint64_t reads_ = 0;
  std::uint64_t writes_ = 0;
  std::uint64_t length_changes_ = 0;
};

// Puts a FaultyStore in front of the device's store (which it keeps using) and returns it; the
// device must be open. The device then writes through: each write reaches the store,
// and fails, within the call that makes it.
FaultyStore& inject_faults(ImageDevice& device);

// The host for a build (ImageBuildRequest::host_files) whose output file is behind a FaultyStore
// set up by `configure`.
std::shared_ptr<HostFileSystem> faults_at_open(std::function<void(FaultyStore&)> configure);

// The host for a build whose output file holds `room` bytes, as a full disk or a file-size limit
// would: a write past them fails with `description`, carrying the temporary file's own path as
// the host's failures do.
std::shared_ptr<HostFileSystem> host_with_room(std::uint64_t room, std::string description);

}  // namespace dovrel::testing
