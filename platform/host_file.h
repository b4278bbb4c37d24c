#pragma once
// The host file: the output image and the source files. Opening is exclusive (no other opener,
// this process included, is admitted while the file is held); every failure but the open is
// raised as HostFileError, which carries the path and the host's own description.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace dovrel {

class HostFileError : public std::runtime_error {
 public:
  HostFileError(std::string path, std::string description);
  const std::string& path() const { return path_; }
  const std::string& description() const { return description_; }

 private:
  std::string path_;
  std::string description_;
};

class HostFile {
 public:
  enum class Mode {
    CreateReadWrite,  // create, or empty an existing file; read and write
    Read,             // an existing file, read only
    Hold,             // an existing file, opened for writing but left as it is: the output that
                      // a new image will replace, kept from other programs until then
  };

  HostFile() = default;
  ~HostFile();
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // False when the file cannot be opened; `error` then receives the host's description.
  bool open(const std::string& path, Mode mode, std::string* error = nullptr);
  bool is_open() const;
  const std::string& path() const { return path_; }

  std::uint64_t length() const;
  // The length the file had when it was opened (0 after CreateReadWrite emptied it), known
  // without asking the host again.
  std::uint64_t length_at_open() const { return length_at_open_; }
  void set_length(std::uint64_t length);
  // Reads up to `count` bytes at `position`; fewer only at the end of the file.
  std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count) const;
  // As read_at, but once `known` bytes are in, a read that returns fewer than it asked for is
  // taken as the end: a caller that knows the file holds `known` bytes learns whether it holds
  // more in the same host call, without another read to meet the end.
  std::size_t read_past(std::uint64_t position, void* buffer, std::size_t known,
                        std::size_t count) const;
  // Writes all `count` bytes at `position`, growing the file as needed.
  void write_at(std::uint64_t position, const void* buffer, std::size_t count);
  // Closes and reports a failure of the close itself.
  void close();
  // A second handle on the same open file, which keeps it held (and, on Linux, locked) after
  // this one is closed; an empty one where the host has no such thing (Windows, where a file
  // held open cannot be renamed).
  HostFile share_hold() const;

 private:
  friend std::optional<std::string> create_unique_host_file(const std::string& prefix,
                                                            std::string* error, HostFile* held);
  [[noreturn]] void raise(int error_number) const;
  void close_quietly() noexcept;

  std::string path_;
  std::uint64_t length_at_open_ = 0;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// What the host refused to do with a file. The problem's text is the host's own description.
enum class HostFailure { Open, Create, Replace };

template <typename T>
using HostExpected = Expected<T, HostFailure>;

// Opens the file at `path` (see HostFile::open).
HostExpected<HostFile> open_host_file(const std::string& path, HostFile::Mode mode);

// A new temporary file beside `prefix`, held open (see create_unique_host_file).
HostExpected<HostFile> create_temporary_host_file(const std::string& prefix);

// Whether anything (a file, a folder, a link, even a dangling one) is at `path`.
bool host_path_exists(const std::string& path);

// The length of the file at `path`, links followed; none when it cannot be looked at.
std::optional<std::uint64_t> host_file_length(const std::string& path);

// Where a write to `path` lands: symbolic links followed to their last target, which need not
// exist. None, with `error` set, when the links go round in a loop.
std::optional<std::string> follow_host_links(const std::string& path, std::string* error = nullptr);

// Creates a new empty file `.dovrel-XXXXXXXXXXXX.tmp` (twelve lower-case hexadecimal digits)
// whose path begins with `prefix` (a folder with its trailing separator, or "" for the current
// folder), under a name that nothing had: an existing file is never taken. Its path, or none
// with `error` set. With `held`, the file is left open there for reading and writing, held from
// its first instant as any output is, so that no other build takes it for a stale one.
std::optional<std::string> create_unique_host_file(const std::string& prefix,
                                                   std::string* error = nullptr,
                                                   HostFile* held = nullptr);

// Whether `name` is that of such a temporary file.
inline bool is_temporary_image_name(std::string_view name) {
  constexpr std::string_view Head = ".dovrel-";
  constexpr std::string_view Tail = ".tmp";
  constexpr std::size_t Digits = 12;
  if (name.size() != Head.size() + Digits + Tail.size() || !name.starts_with(Head) ||
      !name.ends_with(Tail)) {
    return false;
  }
  for (char c : name.substr(Head.size(), Digits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the temporary files of that name in `prefix` that no running build holds: left behind
// by builds that were killed, crashed or lost their power. Only regular files of exactly that
// name pattern, never a link or anything else. Answers how many were removed.
std::size_t remove_stale_temporary_images(const std::string& prefix) noexcept;

// Puts the closed file `from` in the place of `to` in one step, replacing a file there; on
// failure `to` stays as it was and the problem gives the host's description.
HostExpected<void> replace_host_file(const std::string& from, const std::string& to);

// Gives `to` the permission bits of `from`, where the host has them; quietly does nothing when
// it cannot.
void copy_host_permissions(const std::string& from, const std::string& to) noexcept;

// Removes a file; quietly, for cleaning up after a failure.
void remove_host_file(const std::string& path) noexcept;

}  // namespace dovrel
