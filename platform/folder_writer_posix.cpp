/*
 * Creates folders and files on POSIX hosts relative to an open folder descriptor, so that work
 * inside a folder does not look up its whole path again. A FolderWriter must be opened, by open or
 * by a parent's make_folder, before entries are made through it. Each writer owns its own
 * descriptor, while the chain of names is shared with its parents and serves only for messages. A
 * NewHostFile receives its descriptor from create_file and owns it until close or destruction.
 */
#include "platform/folder_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_file.h"

namespace dovrel {

// Closes silently, since a destructor must not throw; call close() first to learn of a failure.
NewHostFile::~NewHostFile() {
  if (fd_ >= 0) ::close(fd_);
}

void NewHostFile::write(const void* bytes, std::size_t count) {
  const auto* next = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    // The host may take fewer bytes than asked: if 4 of 10 are written, the next round sends the
    // remaining 6. An interrupted call is simply repeated.
    const ssize_t wrote = ::write(fd_, next, count);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw HostFileError(path_, std::strerror(errno));
    }
    next += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
}

void NewHostFile::close() {
  if (fd_ < 0) return;
  // fd_ is reset before closing, so the destructor can't close the same number again even when
  // this throws. For the same reason EINTR is not retried.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) throw HostFileError(path_, std::strerror(errno));
}

FolderWriter::~FolderWriter() { close_quietly(); }

FolderWriter::FolderWriter(FolderWriter&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FolderWriter& FolderWriter::operator=(FolderWriter&& other) noexcept {
  // Without this test a self-assignment would close the very descriptor it is meant to keep.
  if (this != &other) {
    close_quietly();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FolderWriter::close_quietly() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FolderWriter::open(const std::string& path, std::string* error) {
  close_quietly();
  path_ = std::make_shared<const PathPiece>(PathPiece{nullptr, path});
  // EEXIST is accepted even if a file stands there; O_DIRECTORY in the open below rejects that
  // with ENOTDIR. Only the last folder of the path is made, so a missing parent is an error.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    if (error) *error = errno == ENOTDIR ? "it is not a folder" : std::strerror(errno);
    return false;
  }
  return true;
}

bool FolderWriter::holds(const std::string& name) const {
  struct stat info;
  // EOVERFLOW: something is there, too large for the struct to describe.
  return ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno == EOVERFLOW;
}

bool FolderWriter::make_folder(const std::string& name, FolderWriter& made, std::string* error) {
  if (::mkdirat(fd_, name.c_str(), 0777) != 0) {
    if (error) *error = errno == EEXIST ? "something of that name is there already" : std::strerror(errno);
    return false;
  }
  // What was just made must still be a folder and no link put in its place.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The new folder is not removed on this failure, and `made` still holds what it held before.
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  made.close_quietly();
  made.fd_ = fd;
  made.path_ = std::make_shared<const PathPiece>(PathPiece{path_, name});
  return true;
}

bool FolderWriter::create_file(const std::string& name, NewHostFile& file, std::string* error) {
  const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = errno == EEXIST ? "something of that name is there already" : std::strerror(errno);
    return false;
  }
  // A file still open in `file` is closed without a report, and only once the new one exists.
  if (file.fd_ >= 0) ::close(file.fd_);
  file.fd_ = fd;
  file.path_ = entry_path(name);
  return true;
}

bool FolderWriter::set_time(const std::string& name, std::int64_t unix_seconds, std::string* error) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(unix_seconds);
  times[1].tv_nsec = 0;
  if (::utimensat(fd_, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace dovrel
