/*
 * Creates folders and files on Windows by whole path: unlike a design built on folder handles, a
 * FolderWriter here holds nothing but its chain of names. Each operation joins that chain with the
 * entry's name, converts the result with wide_host_path and makes the Win32 call. Failures with a
 * host error code go through refuse, which fills in the message and returns false. Only
 * NewHostFile owns a handle, given to it by create_file and held until close or destruction.
 */
#include "platform/folder_writer.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/host_file.h"
#include "platform/wide_text_win32.h"

namespace dovrel {

namespace {

// Returns false in every case, so callers can write `return refuse(...)`. Two codes mean a taken
// name: CreateDirectoryW reports ERROR_ALREADY_EXISTS, and CreateFileW with CREATE_NEW reports
// ERROR_FILE_EXISTS.
bool refuse(std::string* error, DWORD cause) {
  if (error) {
    *error = cause == ERROR_ALREADY_EXISTS || cause == ERROR_FILE_EXISTS
                 ? "something of that name is there already"
                 : system_message(cause);
  }
  return false;
}

}  // namespace

NewHostFile::~NewHostFile() {
  if (handle_) CloseHandle(handle_);
}

void NewHostFile::write(const void* bytes, std::size_t count) {
  const auto* next = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    // WriteFile takes a 32-bit count, so larger buffers go out in pieces of at most 1 GiB: 2.5 GiB
    // takes three calls if each is written whole.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    DWORD wrote = 0;
    // A call that succeeds but writes nothing is treated as a failure, since the loop would
    // otherwise never advance.
    if (!WriteFile(handle_, next, piece, &wrote, nullptr) || wrote == 0) {
      throw HostFileError(path_, system_message(GetLastError()));
    }
    next += wrote;
    count -= wrote;
  }
}

void NewHostFile::close() {
  if (!handle_) return;
  // The member is cleared first, so the destructor won't close the handle a second time if this
  // throws.
  HANDLE handle = std::exchange(handle_, nullptr);
  if (!CloseHandle(handle)) throw HostFileError(path_, system_message(GetLastError()));
}

FolderWriter::~FolderWriter() { close_quietly(); }

FolderWriter::FolderWriter(FolderWriter&& other) noexcept : path_(std::move(other.path_)) {}

FolderWriter& FolderWriter::operator=(FolderWriter&& other) noexcept {
  path_ = std::move(other.path_);
  return *this;
}

// There is no folder handle to release on this host; the body exists because the shared class
// declares it.
void FolderWriter::close_quietly() noexcept {}

bool FolderWriter::open(const std::string& path, std::string* error) {
  // Set before any check, so path() names the folder even when opening it fails.
  path_ = std::make_shared<const PathPiece>(PathPiece{nullptr, path});
  const WidePath wide = wide_host_path(path);
  if (wide.error != 0) return refuse(error, wide.error);
  // An existing name is no failure yet, as it may be the wanted folder; the attributes read below
  // tell a folder from a file.
  if (!CreateDirectoryW(wide.path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return refuse(error, GetLastError());
  }
  const DWORD attributes = GetFileAttributesW(wide.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return refuse(error, GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (error) *error = "it is not a folder";
    return false;
  }
  return true;
}

// Attributes are read from the entry itself, not from a link's target, so a link leading nowhere
// is still found.
bool FolderWriter::holds(const std::string& name) const {
  const WidePath wide = wide_host_path(entry_path(name));
  if (wide.error != 0) return false;
  if (GetFileAttributesW(wide.path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // A file that another program holds open without sharing (pagefile.sys) is there all the same.
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool FolderWriter::make_folder(const std::string& name, FolderWriter& made, std::string* error) {
  const std::string path = entry_path(name);
  const WidePath wide = wide_host_path(path);
  if (wide.error != 0) return refuse(error, wide.error);
  // Fails when anything, a junction or a link included, stands under the name.
  if (!CreateDirectoryW(wide.path.c_str(), nullptr)) return refuse(error, GetLastError());
  // `made` takes this writer's chain as its parent. The chain is shared, so it outlives this
  // writer if need be.
  made.path_ = std::make_shared<const PathPiece>(PathPiece{path_, name});
  return true;
}

bool FolderWriter::create_file(const std::string& name, NewHostFile& file, std::string* error) {
  const std::string path = entry_path(name);
  const WidePath wide = wide_host_path(path);
  if (wide.error != 0) return refuse(error, wide.error);
  // CREATE_NEW makes the existence check and the creation one step, so a name taken since an
  // earlier holds() is refused too. Share mode 0 keeps others from opening the file until it is
  // closed.
  HANDLE handle = CreateFileW(wide.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return refuse(error, GetLastError());
  // The previous file is let go only after the new one was created; a failure above leaves `file`
  // unchanged.
  if (file.handle_) CloseHandle(file.handle_);
  file.handle_ = handle;
  file.path_ = path;
  return true;
}

bool FolderWriter::set_time(const std::string& name, std::int64_t unix_seconds, std::string* error) {
  const WidePath wide = wide_host_path(entry_path(name));
  if (wide.error != 0) return refuse(error, wide.error);
  // Backup semantics allow the entry to be a folder, and opening the reparse point puts the time
  // on a link itself, not its target.
  HANDLE handle = CreateFileW(wide.path.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return refuse(error, GetLastError());
  // FILETIME counts 100 ns from 1601.
  const auto ticks = static_cast<std::uint64_t>((unix_seconds + 11644473600LL) * 10000000LL);
  FILETIME written;
  // For unix_seconds 0, ticks is 116444736000000000, which splits into high 27111902 and low
  // 3577643008.
  written.dwLowDateTime = static_cast<DWORD>(ticks);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The two null pointers leave the creation and last access times as they are.
  const bool set = SetFileTime(handle, nullptr, nullptr, &written);
  // Saved before CloseHandle, which may replace the last error.
  const DWORD cause = GetLastError();
  CloseHandle(handle);
  return set || refuse(error, cause);
}

}  // namespace dovrel
