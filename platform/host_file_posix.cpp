#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace dovrel {

HostFileError::HostFileError(std::string path, std::string description)
    : std::runtime_error("\"" + path + "\": " + description),
      path_(std::move(path)),
      description_(std::move(description)) {}

HostFile::~HostFile() { close_quietly(); }

HostFile::HostFile(HostFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    close_quietly();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool HostFile::open(const std::string& path, Mode mode, std::string* error) {
  close_quietly();
  path_ = path;
  // The file is emptied only after the lock is held, so that a file another program holds
  // exclusively is never truncated under it.
  // A source is opened without blocking, so that a FIFO in the tree cannot stall the build.
  const int flags =
      (mode == Mode::CreateReadWrite ? O_RDWR | O_CREAT : O_RDONLY | O_NONBLOCK) | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int cause = errno;
    ::close(fd);
    if (error) *error = std::strerror(cause);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    if (error) *error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    ::close(fd);
    if (error) {
      *error = cause == EWOULDBLOCK ? "the file is in use by another program" : std::strerror(cause);
    }
    return false;
  }
  if (mode == Mode::CreateReadWrite && ::ftruncate(fd, 0) != 0) {
    const int cause = errno;
    ::close(fd);
    if (error) *error = std::strerror(cause);
    return false;
  }
  fd_ = fd;
  return true;
}

bool HostFile::is_open() const { return fd_ >= 0; }

void HostFile::raise(int error_number) const {
  throw HostFileError(path_, std::strerror(error_number));
}

std::uint64_t HostFile::length() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) raise(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

void HostFile::set_length(std::uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) raise(errno);
}

std::size_t HostFile::read_at(std::uint64_t position, void* buffer, std::size_t count) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      raise(errno);
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void HostFile::write_at(std::uint64_t position, const void* buffer, std::size_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      raise(errno);
    }
    if (n == 0) raise(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

void HostFile::close() {
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) raise(errno);
}

void HostFile::close_quietly() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace dovrel
