#include "platform/host_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace dovrel {

HostFileError::HostFileError(std::string path, std::string description)
    : std::runtime_error("\"" + path + "\": " + description),
      path_(std::move(path)),
      description_(std::move(description)) {}

HostFile::~HostFile() { close_quietly(); }

HostFile::HostFile(HostFile&& other) noexcept
    : path_(std::move(other.path_)),
      length_at_open_(other.length_at_open_),
      fd_(std::exchange(other.fd_, -1)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    close_quietly();
    path_ = std::move(other.path_);
    length_at_open_ = other.length_at_open_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool HostFile::open(const std::string& path, Mode mode, std::string* error) {
  close_quietly();
  path_ = path;
  length_at_open_ = 0;
  // The file is emptied only after the lock is held, so that a file another program holds
  // exclusively is never truncated under it.
  // A source is opened without blocking, so that a FIFO in the tree cannot stall the build.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::CreateReadWrite: flags |= O_RDWR | O_CREAT; break;
    case Mode::Read: flags |= O_RDONLY | O_NONBLOCK; break;
    case Mode::Hold: flags |= O_RDWR | O_NONBLOCK; break;
  }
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
  // A file that is empty already is left alone: on ext4, the close of a file that was emptied
  // and written again starts writing it all out at once (a guard for programs that rewrite files
  // in place), and the build would wait there while the blocks of the whole image are allocated.
  const auto empty_it = [&] {
    struct stat locked {};
    if (::fstat(fd, &locked) != 0) return false;
    return locked.st_size == 0 || ::ftruncate(fd, 0) == 0;
  };
  if (mode == Mode::CreateReadWrite && !empty_it()) {
    const int cause = errno;
    ::close(fd);
    if (error) *error = std::strerror(cause);
    return false;
  }
  length_at_open_ = mode == Mode::CreateReadWrite ? 0 : static_cast<std::uint64_t>(info.st_size);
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
  return read_past(position, buffer, count, count);
}

std::size_t HostFile::read_past(std::uint64_t position, void* buffer, std::size_t known,
                                std::size_t count) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t asked = count - done;
    const ssize_t n = ::pread(fd_, out + done, asked, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      raise(errno);
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < asked && done >= known) break;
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

bool host_path_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::uint64_t> host_file_length(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::string> follow_host_links(const std::string& path, std::string* error) {
  std::string current = path;
  // As many links as the kernel itself follows in one path.
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(4096, '\0');
    ssize_t length = 0;
    while ((length = ::readlink(current.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(length) == target.size()) {
      target.resize(target.size() * 2);
    }
    if (length < 0) return current;
    target.resize(static_cast<std::size_t>(length));
    if (!target.empty() && target[0] != '/') {
      const std::size_t slash = current.find_last_of('/');
      if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
    }
    current = target;
  }
  if (error) *error = std::strerror(ELOOP);
  return std::nullopt;
}

std::optional<std::string> create_unique_host_file(const std::string& prefix, std::string* error,
                                                   HostFile* held) {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  std::mt19937 random(seed() ^ static_cast<unsigned>(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".dovrel-%08x%04x.tmp", static_cast<unsigned>(random()),
                  counter++ & 0xFFFFu);
    const std::string path = prefix + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (error) *error = std::strerror(errno);
      return std::nullopt;
    }
    if (!held) {
      ::close(fd);
      return path;
    }
    // Between the create and the lock another build's clean-up may have taken the new file for
    // a stale one (and removed it): then another name is tried.
    struct stat own {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &own) != 0 ||
        ::stat(path.c_str(), &named) != 0 || own.st_ino != named.st_ino ||
        own.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    held->close_quietly();
    held->path_ = path;
    held->length_at_open_ = 0;
    held->fd_ = fd;
    return path;
  }
  if (error) *error = std::strerror(EEXIST);
  return std::nullopt;
}

std::size_t remove_stale_temporary_images(const std::string& prefix) noexcept {
  const std::string folder = prefix.empty() ? std::string(".") : prefix;
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temporary_image_name(entry->d_name)) continue;
    const std::string path = prefix + entry->d_name;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
    // A running build holds its file locked from its first instant to its last; one that the
    // lock can be taken on was left by a build that is gone.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat own {};
    struct stat again {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) &&
        ::lstat(path.c_str(), &again) == 0 && again.st_ino == own.st_ino &&
        again.st_dev == own.st_dev && ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(listing);
  return removed;
}

HostFile HostFile::share_hold() const {
  HostFile copy;
  if (fd_ < 0) return copy;
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return copy;
  copy.path_ = path_;
  copy.length_at_open_ = length_at_open_;
  copy.fd_ = fd;
  return copy;
}

HostExpected<void> replace_host_file(const std::string& from, const std::string& to) {
  // Over an existing file the two names are swapped and the old file removed after. A plain
  // rename over a file makes ext4 start writing the new one out there and then (its guard for
  // programs that replace files without syncing them): the build would wait while the blocks of
  // the whole image are allocated, about as long as writing it took. Either way the name shows
  // the old file or the new one at every instant, and neither syncs the image.
  struct stat target {};
  if (::lstat(to.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return Problem<HostFailure>{HostFailure::Replace, std::strerror(errno), to};
}

void copy_host_permissions(const std::string& from, const std::string& to) noexcept {
  struct stat info {};
  if (::stat(from.c_str(), &info) == 0) ::chmod(to.c_str(), info.st_mode & 07777);
}

void remove_host_file(const std::string& path) noexcept { ::unlink(path.c_str()); }

}  // namespace dovrel
