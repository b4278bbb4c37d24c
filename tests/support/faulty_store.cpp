#include "tests/support/faulty_store.h"

#include <stdexcept>

#include "device/image_device.h"

namespace dovrel::testing {

std::size_t FaultyStore::read_at(std::uint64_t position, void* buffer, std::size_t count) {
  if (++reads_ == fail_read_number) throw HostFileError(name(), description);
  return inner_->read_at(position, buffer, count);
}

void FaultyStore::write_at(std::uint64_t position, const void* buffer, std::size_t count) {
  if (++writes_ == fail_write_number) throw HostFileError(name(), description);
  if (count != 0 && position + count > room) {
    throw HostFileError(name(), "No space left on device");
  }
  inner_->write_at(position, buffer, count);
}

FaultyStore& inject_faults() {
  if (!current_device || !current_device->store) {
    throw std::logic_error("inject_faults needs an open image device");
  }
  auto faulty = std::make_unique<FaultyStore>(std::move(current_device->store));
  FaultyStore& handle = *faulty;
  current_device->store = std::move(faulty);
  return handle;
}

}  // namespace dovrel::testing
