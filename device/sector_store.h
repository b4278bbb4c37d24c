#pragma once
// Where the image device keeps its bytes: the output file in a real build, memory or a faulty
// stand-in in tests. The device reads and writes through this and nothing else, so a test can
// make any write fail without touching a host file behind the device's back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_file.h"

namespace dovrel {

// Failures of everything but construction are raised as HostFileError, as the host file does,
// so the device handles a real and a provoked failure alike.
class SectorStore {
 public:
  virtual ~SectorStore() = default;
  // The name that messages about this store show (the output path).
  virtual const std::string& name() const = 0;
  // The store's length in bytes, known without asking the host.
  virtual std::uint64_t length() const = 0;
  virtual void set_length(std::uint64_t length) = 0;
  // Reads up to `count` bytes at `position`; fewer only at the end.
  virtual std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count) = 0;
  // Writes all `count` bytes at `position`, growing the store as needed.
  virtual void write_at(std::uint64_t position, const void* buffer, std::size_t count) = 0;
  virtual void close() = 0;
};

// The output file. Its length is kept here, so a write costs no query of the host.
class HostFileStore final : public SectorStore {
 public:
  // False when the file cannot be created; `error` then receives the host's description.
  bool create(const std::string& path, std::string* error);
  // Takes a file the caller has just created (empty) and holds.
  void adopt(HostFile file) {
    file_ = std::move(file);
    length_ = 0;
  }
  // Messages name the store by this instead of the file's own path: a build writes into a
  // temporary file whose name the user never gave.
  void show_as(std::string name) { shown_name_ = std::move(name); }
  const std::string& name() const override {
    return shown_name_.empty() ? file_.path() : shown_name_;
  }
  std::uint64_t length() const override { return length_; }
  void set_length(std::uint64_t length) override;
  std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count) override;
  void write_at(std::uint64_t position, const void* buffer, std::size_t count) override;
  void close() override { file_.close(); }

 private:
  HostFile file_;
  std::string shown_name_;
  std::uint64_t length_ = 0;
};

// The part of another store from byte `offset` on: the volume of a disk image, behind the
// partition table and the gap in front of it. The volume's sectors are numbered from its start,
// and the whole file stays reachable through file().
class OffsetStore final : public SectorStore {
 public:
  OffsetStore(std::unique_ptr<SectorStore> file, std::uint64_t offset)
      : file_(std::move(file)), offset_(offset) {}
  SectorStore& file() { return *file_; }
  const std::string& name() const override { return file_->name(); }
  std::uint64_t length() const override {
    return file_->length() > offset_ ? file_->length() - offset_ : 0;
  }
  void set_length(std::uint64_t length) override { file_->set_length(offset_ + length); }
  std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count) override {
    return file_->read_at(offset_ + position, buffer, count);
  }
  void write_at(std::uint64_t position, const void* buffer, std::size_t count) override {
    file_->write_at(offset_ + position, buffer, count);
  }
  void close() override { file_->close(); }

 private:
  std::unique_ptr<SectorStore> file_;
  std::uint64_t offset_;
};

// Bytes in memory, for tests and for work on an image that never touches a host file. Like a
// sparse file, only what was written takes memory; what lies between that and the length reads
// as zeros. A write that would reach past `limit` bytes fails as a full disk would, and a length
// past it as on a drive whose files cannot be that long (FAT32: 4 GiB - 1).
class MemoryStore final : public SectorStore {
 public:
  explicit MemoryStore(std::string name = "memory", std::uint64_t limit = 1ull << 32)
      : name_(std::move(name)), limit_(limit) {}
  const std::string& name() const override { return name_; }
  std::uint64_t length() const override { return length_; }
  void set_length(std::uint64_t length) override;
  std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count) override;
  void write_at(std::uint64_t position, const void* buffer, std::size_t count) override;
  void close() override {}
  // What was written, up to the highest byte (never beyond the length).
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::string name_;
  std::uint64_t limit_;
  std::uint64_t length_ = 0;
  std::vector<std::uint8_t> bytes_;  // the written part: never longer than length_
};

}  // namespace dovrel
