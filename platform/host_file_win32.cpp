#include "platform/host_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/wide_text_win32.h"

namespace dovrel {

namespace {

// ReadFile and WriteFile count in 32 bits; larger requests go in pieces of this size.
constexpr std::size_t MaxPiece = std::size_t{1} << 30;

OVERLAPPED at_offset(std::uint64_t position) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  return at;
}

}  // namespace

HostFileError::HostFileError(std::string path, std::string description)
    : std::runtime_error("\"" + path + "\": " + description),
      path_(std::move(path)),
      description_(std::move(description)) {}

HostFile::~HostFile() { close_quietly(); }

HostFile::HostFile(HostFile&& other) noexcept
    : path_(std::move(other.path_)),
      length_at_open_(other.length_at_open_),
      handle_(std::exchange(other.handle_, nullptr)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    close_quietly();
    path_ = std::move(other.path_);
    length_at_open_ = other.length_at_open_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool HostFile::open(const std::string& path, Mode mode, std::string* error) {
  close_quietly();
  path_ = path;
  length_at_open_ = 0;
  const auto refuse = [error](const std::string& description) {
    if (error) *error = description;
    return false;
  };
  const WidePath wide = wide_host_path(path);
  if (wide.error != 0) return refuse(system_message(wide.error));

  // Share mode 0: the open fails while anyone else, this process included, holds the file, and
  // nobody else gets it while Dovrel does. An existing output file is opened, not replaced: it
  // is emptied below, once it is known to be a plain file that Dovrel alone holds.
  const bool create = mode == Mode::CreateReadWrite;
  const bool write = mode != Mode::Read;
  HANDLE handle = CreateFileW(wide.path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                              0, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD cause = GetLastError();
    // CreateFileW turns a folder away as "access denied"; say what it is, as on other hosts.
    const DWORD attributes = GetFileAttributesW(wide.path.c_str());
    if (cause == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return refuse("it is a folder");
    }
    return refuse(system_message(cause));
  }
  const auto give_up = [&](const std::string& description) {
    CloseHandle(handle);
    return refuse(description);
  };
  // A device, pipe or console is no source and no image; the open above did not wait for it.
  if (GetFileType(handle) != FILE_TYPE_DISK) return give_up("it is not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return give_up(system_message(GetLastError()));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return give_up("it is a folder");
  if (create) {
    FILE_END_OF_FILE_INFO empty{};
    if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty)) {
      return give_up(system_message(GetLastError()));
    }
    // Sectors the image never writes need no room on the disk, as on other hosts. A volume
    // without sparse files simply keeps the file as it is.
    DWORD ignored = 0;
    DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  }
  if (!create) {
    length_at_open_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  handle_ = handle;
  return true;
}

bool HostFile::is_open() const { return handle_ != nullptr; }

void HostFile::raise(int error_number) const {
  throw HostFileError(path_, system_message(static_cast<DWORD>(error_number)));
}

std::uint64_t HostFile::length() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_, &size)) raise(static_cast<int>(GetLastError()));
  return static_cast<std::uint64_t>(size.QuadPart);
}

void HostFile::set_length(std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end)) {
    raise(static_cast<int>(GetLastError()));
  }
}

std::size_t HostFile::read_at(std::uint64_t position, void* buffer, std::size_t count) const {
  return read_past(position, buffer, count, count);
}

std::size_t HostFile::read_past(std::uint64_t position, void* buffer, std::size_t known,
                                std::size_t count) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const auto piece = static_cast<DWORD>(std::min(count - done, MaxPiece));
    OVERLAPPED at = at_offset(position + done);
    DWORD got = 0;
    if (!ReadFile(handle_, out + done, piece, &got, &at)) {
      const DWORD cause = GetLastError();
      if (cause == ERROR_HANDLE_EOF) break;
      raise(static_cast<int>(cause));
    }
    if (got == 0) break;  // end of file
    done += got;
    if (got < piece && done >= known) break;
  }
  return done;
}

void HostFile::write_at(std::uint64_t position, const void* buffer, std::size_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const auto piece = static_cast<DWORD>(std::min(count - done, MaxPiece));
    OVERLAPPED at = at_offset(position + done);
    DWORD put = 0;
    if (!WriteFile(handle_, in + done, piece, &put, &at)) raise(static_cast<int>(GetLastError()));
    if (put == 0) raise(ERROR_DISK_FULL);
    done += put;
  }
}

void HostFile::close() {
  if (handle_ == nullptr) return;
  HANDLE handle = std::exchange(handle_, nullptr);
  if (!CloseHandle(handle)) raise(static_cast<int>(GetLastError()));
}

void HostFile::close_quietly() noexcept {
  if (handle_ != nullptr) CloseHandle(std::exchange(handle_, nullptr));
}

bool host_path_exists(const std::string& path) {
  const WidePath wide = wide_host_path(path);
  return wide.error == 0 && GetFileAttributesW(wide.path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::uint64_t> host_file_length(const std::string& path) {
  const WidePath wide = wide_host_path(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (wide.error != 0 || !GetFileAttributesExW(wide.path.c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A link on Windows is replaced as an entry of its own: the output is written where it is named.
std::optional<std::string> follow_host_links(const std::string& path, std::string*) { return path; }

std::optional<std::string> create_unique_host_file(const std::string& prefix, std::string* error,
                                                   HostFile* held) {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  std::mt19937 random(seed() ^ static_cast<unsigned>(GetCurrentProcessId()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".dovrel-%08x%04x.tmp", static_cast<unsigned>(random()),
                  counter++ & 0xFFFFu);
    const std::string path = prefix + name;
    const WidePath wide = wide_host_path(path);
    if (wide.error != 0) {
      if (error) *error = system_message(wide.error);
      return std::nullopt;
    }
    HANDLE handle = CreateFileW(wide.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      if (!held) {
        CloseHandle(handle);
        return path;
      }
      // Opened without sharing from its first instant: no other build can remove it.
      DWORD ignored = 0;
      DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
      held->close_quietly();
      held->path_ = path;
      held->length_at_open_ = 0;
      held->handle_ = handle;
      return path;
    }
    const DWORD cause = GetLastError();
    if (cause != ERROR_FILE_EXISTS && cause != ERROR_ALREADY_EXISTS) {
      if (error) *error = system_message(cause);
      return std::nullopt;
    }
  }
  if (error) *error = system_message(ERROR_FILE_EXISTS);
  return std::nullopt;
}

HostExpected<void> replace_host_file(const std::string& from, const std::string& to) {
  const WidePath source = wide_host_path(from);
  const WidePath target = wide_host_path(to);
  const DWORD invalid = source.error != 0 ? source.error : target.error;
  if (invalid != 0) return Problem<HostFailure>{HostFailure::Replace, system_message(invalid), to};
  if (MoveFileExW(source.path.c_str(), target.path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return Problem<HostFailure>{HostFailure::Replace, system_message(GetLastError()), to};
}

std::size_t remove_stale_temporary_images(const std::string& prefix) noexcept {
  const WidePath pattern = wide_host_path(prefix + ".dovrel-*.tmp");
  if (pattern.error != 0) return 0;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  std::size_t removed = 0;
  do {
    // Plain files only: a link (reparse point) or a folder of that name is left alone.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    const std::string name = utf8_from_wide(found.cFileName);
    if (!is_temporary_image_name(name)) continue;
    // A running build holds its file without sharing: the removal fails for it.
    const WidePath path = wide_host_path(prefix + name);
    if (path.error == 0 && DeleteFileW(path.path.c_str())) ++removed;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

HostFile HostFile::share_hold() const { return HostFile(); }

// Windows keeps no permission bits; the new file takes the folder's inherited access rules.
void copy_host_permissions(const std::string&, const std::string&) noexcept {}

void remove_host_file(const std::string& path) noexcept {
  const WidePath wide = wide_host_path(path);
  if (wide.error == 0) DeleteFileW(wide.path.c_str());
}

}  // namespace dovrel
