/*
 * Passes calls on to a wrapped store until a configured fault falls due, then throws HostFileError
 * instead. inject_faults wraps the store of a device that is already open, so its counts start
 * there. faults_at_open and host_with_room wrap the store as the host hands it out, so that even
 * the first access can fail.
 */
#include "tests/support/faulty_store.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "device/image_device.h"
#include "tests/support/store_in_front.h"

namespace dovrel::testing {

const std::string& FaultyStore::failure_path() const {
  return raised_path.empty() ? name() : raised_path;
}

std::size_t FaultyStore::read_at(std::uint64_t position, void* buffer, std::size_t count) {
  if (tally) ++tally->reads;
  // The counter steps before the comparison, so the first read is number 1 and Never, being 0,
  // does not match. The failing read is counted too, so a retry has the next number and goes
  // through.
  if (++reads_ == fail_read_number) throw HostFileError(failure_path(), description);
  return inner_->read_at(position, buffer, count);
}

void FaultyStore::write_at(std::uint64_t position, const void* buffer, std::size_t count) {
  if (tally) ++tally->writes;
  if (++writes_ == fail_write_number) throw HostFileError(failure_path(), description);
  // With a room of 1000, 512 bytes at 488 end at 1000 and pass; at 489 they are refused whole. An
  // empty write passes at any position.
  if (count != 0 && position + count > room) {
    throw HostFileError(failure_path(), room_description);
  }
  inner_->write_at(position, buffer, count);
}

void FaultyStore::set_length(std::uint64_t length) {
  if (++length_changes_ == fail_length_number) throw HostFileError(failure_path(), description);
  if (length > max_length) throw HostFileError(failure_path(), "File too large");
  inner_->set_length(length);
}

void FaultyStore::close() {
  if (fail_close) {
    // The file is closed all the same, as a host closes a handle whose last flush failed.
    inner_->close();
    throw HostFileError(failure_path(), description);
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
  // Taken before the move, because the device owns the store afterwards; the reference holds only
  // as long as the device keeps this store.
  FaultyStore& handle = *faulty;
  device.store = std::move(faulty);
  return handle;
}

std::shared_ptr<HostFileSystem> faults_at_open(std::function<void(FaultyStore&)> configure) {
  return host_with_store_in_front(
      [configure = std::move(configure)](std::unique_ptr<SectorStore> file) {
        auto faulty = std::make_unique<FaultyStore>(std::move(file));
        // The faults are set before the store is handed over, so they apply from its first call.
        configure(*faulty);
        return std::unique_ptr<SectorStore>(std::move(faulty));
      });
}

namespace {

class HostWithRoom final : public RealHostFiles {
 public:
  HostWithRoom(std::uint64_t room, std::string description)
      : room_(room), description_(std::move(description)) {}
  std::unique_ptr<SectorStore> image_store(HostFile file, const std::string& shown_name) override {
    // Read first, since the file is moved away in the next statement; the failures must carry this
    // path and not the shown name.
    std::string path = file.path();
    auto store =
        std::make_unique<FaultyStore>(RealHostFiles::image_store(std::move(file), shown_name));
    store->room = room_;
    store->room_description = description_;
    store->raised_path = std::move(path);
    return store;
  }

 private:
  std::uint64_t room_;
  std::string description_;
};

}  // namespace

std::shared_ptr<HostFileSystem> host_with_room(std::uint64_t room, std::string description) {
  return std::make_shared<HostWithRoom>(room, std::move(description));
}

}  // namespace dovrel::testing
