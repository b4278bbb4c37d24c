#pragma once
// A store in front of the output file that lets a test act at each write (count, hold, signal),
// and passes everything on unchanged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/host_files.h"
#include "device/sector_store.h"

namespace dovrel::testing {

class WriteHookStore final : public SectorStore {
 public:
  // `before_write` gets the byte count of each write before it goes on to `inner`.
  WriteHookStore(std::unique_ptr<SectorStore> inner, std::function<void(std::size_t)> before_write)
      : inner_(std::move(inner)), before_write_(std::move(before_write)) {}
  const std::string& name() const override { return inner_->name(); }
  std::uint64_t length() const override { return inner_->length(); }
  void set_length(std::uint64_t length) override { inner_->set_length(length); }
  std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count) override {
    return inner_->read_at(position, buffer, count);
  }
  void write_at(std::uint64_t position, const void* buffer, std::size_t count) override {
    before_write_(count);
    inner_->write_at(position, buffer, count);
  }
  void close() override { inner_->close(); }

 private:
  std::unique_ptr<SectorStore> inner_;
  std::function<void(std::size_t)> before_write_;
};

// The host for a build (ImageBuildRequest::host_files) whose output file is behind a
// WriteHookStore that calls `before_write`.
std::shared_ptr<HostFileSystem> write_hook(std::function<void(std::size_t)> before_write);

}  // namespace dovrel::testing
