#include "tests/support/gated_store.h"

#include <memory>
#include <string>
#include <utility>

#include "device/image_device.h"
#include "device/sector_store.h"

namespace dovrel::testing {

namespace {

class GatedStore final : public SectorStore {
 public:
  GatedStore(std::unique_ptr<SectorStore> inner, WriteGate& gate)
      : inner_(std::move(inner)), gate_(gate) {}
  const std::string& name() const override { return inner_->name(); }
  std::uint64_t length() const override { return inner_->length(); }
  void set_length(std::uint64_t length) override { inner_->set_length(length); }
  std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count) override {
    return inner_->read_at(position, buffer, count);
  }
  void write_at(std::uint64_t position, const void* buffer, std::size_t count) override {
    gate_.on_write(count);
    inner_->write_at(position, buffer, count);
  }
  void close() override { inner_->close(); }

 private:
  std::unique_ptr<SectorStore> inner_;
  WriteGate& gate_;
};

}  // namespace

WriteGate::WriteGate(std::uint64_t number, std::size_t min_bytes)
    : number_(number), min_bytes_(min_bytes) {
  set_sector_store_wrapper([this](std::unique_ptr<SectorStore> file) {
    return std::make_unique<GatedStore>(std::move(file), *this);
  });
}

WriteGate::~WriteGate() {
  set_sector_store_wrapper(nullptr);
  release();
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
  if (count < min_bytes_ || ++seen_ != number_) return;
  held_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return released_; });
}

}  // namespace dovrel::testing
