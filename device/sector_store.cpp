/*
 * Implements a store in a host file and one in memory, both tracking their length themselves.
 * Writes only ever raise that length; set_length alone can lower it.
 */
#include "device/sector_store.h"

#include <algorithm>
#include <cstring>

namespace dovrel {

bool HostFileStore::create(const std::string& path, std::string* error) {
  if (!file_.open(path, HostFile::Mode::CreateReadWrite, error)) return false;
  length_ = 0;  // a created file is emptied
  return true;
}

void HostFileStore::set_length(std::uint64_t length) {
  // The host goes first: if it throws, length_ keeps its old value.
  file_.set_length(length);
  length_ = length;
}

std::size_t HostFileStore::read_at(std::uint64_t position, void* buffer, std::size_t count) {
  return file_.read_at(position, buffer, count);
}

void HostFileStore::write_at(std::uint64_t position, const void* buffer, std::size_t count) {
  file_.write_at(position, buffer, count);
  length_ = std::max(length_, position + count);
}

void MemoryStore::set_length(std::uint64_t length) {
  if (length > limit_) throw HostFileError(name_, "File too large");
  length_ = length;
  // Cutting drops the bytes, so growing again later shows zeros there, not old data. Growing
  // allocates nothing.
  if (bytes_.size() > length) bytes_.resize(static_cast<std::size_t>(length));
}

std::size_t MemoryStore::read_at(std::uint64_t position, void* buffer, std::size_t count) {
  if (position >= length_) return 0;
  const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - position));
  // With length 1000 and 600 bytes held, a read of 512 at 500 returns 500: 100 copied, 400 zeroed.
  const std::uint64_t held = position < bytes_.size() ? bytes_.size() - position : 0;
  const auto copied = static_cast<std::size_t>(std::min<std::uint64_t>(got, held));
  if (copied != 0) std::memcpy(buffer, bytes_.data() + position, copied);
  std::memset(static_cast<std::uint8_t*>(buffer) + copied, 0, got - copied);
  return got;
}

void MemoryStore::write_at(std::uint64_t position, const void* buffer, std::size_t count) {
  const std::uint64_t end = position + count;
  // Checked before anything changes, so a refused write leaves contents and length as they were.
  if (end > limit_) throw HostFileError(name_, "No space left on device");
  // Any gap between the old end and `position` is filled with zeros.
  if (end > bytes_.size()) bytes_.resize(static_cast<std::size_t>(end), 0);
  if (count != 0) std::memcpy(bytes_.data() + position, buffer, count);
  length_ = std::max(length_, end);
}

}  // namespace dovrel
