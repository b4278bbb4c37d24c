#include "tests/support/faulty_store.h"

#include <stdexcept>
#include <utility>

#include "device/image_device.h"

namespace dovrel::testing {

std::size_t FaultyStore::read_at(std::uint64_t position, void* buffer, std::size_t count) {
  if (tally) ++tally->reads;
  if (++reads_ == fail_read_number) throw HostFileError(name(), description);
  return inner_->read_at(position, buffer, count);
}

void FaultyStore::write_at(std::uint64_t position, const void* buffer, std::size_t count) {
  if (tally) ++tally->writes;
  if (++writes_ == fail_write_number) throw HostFileError(name(), description);
  if (count != 0 && position + count > room) {
    throw HostFileError(name(), room_description);
  }
  inner_->write_at(position, buffer, count);
}

void FaultyStore::set_length(std::uint64_t length) {
  if (++length_changes_ == fail_length_number) throw HostFileError(name(), description);
  if (length > max_length) throw HostFileError(name(), "File too large");
  inner_->set_length(length);
}

void FaultyStore::close() {
  if (fail_close) {
    // The file is closed all the same, as a host closes a handle whose last flush failed.
    inner_->close();
    throw HostFileError(name(), description);
  }
  inner_->close();
}

FaultyStore& inject_faults(ImageDevice& device) {
  if (!device.store) {
    throw std::logic_error("inject_faults needs an open image device");
  }
  // What the device holds back goes out first, past the faults; from here on every write
  // reaches the store at once, so a failure meets the call that made the write.
  set_write_behind(device, false);
  auto faulty = std::make_unique<FaultyStore>(std::move(device.store));
  FaultyStore& handle = *faulty;
  device.store = std::move(faulty);
  return handle;
}

SectorStoreWrapper faults_at_open(std::function<void(FaultyStore&)> configure) {
  return [configure = std::move(configure)](std::unique_ptr<SectorStore> file) {
    auto faulty = std::make_unique<FaultyStore>(std::move(file));
    configure(*faulty);
    return std::unique_ptr<SectorStore>(std::move(faulty));
  };
}

}  // namespace dovrel::testing
