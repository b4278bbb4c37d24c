/*
 * Answers questions about host folders through Win32: what a path leads to, which folder it is,
 * whether it lies inside a tree, and what it holds. The common step is follow, which opens a path
 * with its links resolved and fills a Target; state, identity and the kind of a link are read from
 * that. The containment check compares identities instead of path text, and the listing combines
 * what the search reports with follow for links. No state is kept between calls.
 */
#include "platform/folder_listing.h"

#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/folder_order.h"
#include "platform/wide_text_win32.h"

namespace dovrel {

namespace {

// Lets unique_ptr end a search with FindClose, which search handles need instead of CloseHandle.
struct SearchCloser {
  void operator()(void* search) const { FindClose(search); }
};

// Filled by follow. The attributes tell a folder from anything else, and the handle type tells a
// disk file from a device or pipe.
struct Target {
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD type = FILE_TYPE_UNKNOWN;
};

// What a path leads to, links followed. Only its attributes are asked for, which no sharing
// mode of another opener refuses, and no device is waited for.
bool follow(const std::wstring& path, Target& target) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all. Since
  // FILE_FLAG_OPEN_REPARSE_POINT is absent, a link is resolved and the handle belongs to its
  // target.
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(handle, &target.info) != 0;
  target.type = GetFileType(handle);
  CloseHandle(handle);
  return known;
}

bool is_folder(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Adds a separator only where none stands: `C:\` and `*` give `C:\*`, while `C:\a` and `*` give
// `C:\a\*`.
std::wstring joined(const std::wstring& folder, const wchar_t* name) {
  if (!folder.empty() && folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

// Symbolic links and junctions stand for another entry; other reparse points (files kept in
// the cloud, deduplicated files) are the entry itself.
bool is_link(const WIN32_FIND_DATAW& found) {
  // dwReserved0 holds the reparse tag only when the reparse attribute is set, so the attribute is
  // tested first.
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(found.dwReserved0);
}

// An entry that is no link is judged from the search data alone, without opening it. A link costs
// one open, and its target decides the kind.
HostEntryKind kind_of(const std::wstring& folder, const WIN32_FIND_DATAW& found, bool link) {
  if (!link) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostEntryKind::Folder
                                                                   : HostEntryKind::File;
  }
  Target target;
  if (!follow(joined(folder, found.cFileName), target)) return HostEntryKind::Other;  // dangling
  if (is_folder(target.info)) return HostEntryKind::Folder;
  return target.type == FILE_TYPE_DISK ? HostEntryKind::File : HostEntryKind::Other;
}

}  // namespace

HostFolderState host_folder_state(const std::string& path, std::string* error) {
  const WidePath wide = wide_host_path(path);
  if (wide.error != 0) {
    if (error) *error = system_message(wide.error);
    return HostFolderState::Missing;
  }
  Target target;
  // The usual case: the path opens, and a link to a folder counts as a folder.
  if (follow(wide.path, target)) {
    return is_folder(target.info) ? HostFolderState::Folder : HostFolderState::NotAFolder;
  }
  // Read now, because GetFileAttributesW may overwrite the last error.
  const DWORD cause = GetLastError();
  // Present but not to be opened even for its attributes: the entry's own attributes tell.
  const DWORD attributes = GetFileAttributesW(wide.path.c_str());
  // GetFileAttributesW does not follow links, so for a reparse point it describes the link and
  // says nothing of the target. The error from the failed open is reported then; otherwise the
  // newer one.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const DWORD reason = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : cause;
    if (error) *error = system_message(reason);
    return reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND
               ? HostFolderState::Missing
               : HostFolderState::Unreachable;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostFolderState::Folder
                                                      : HostFolderState::NotAFolder;
}

// Volume serial number and file index together identify a folder however its path is spelled. Both
// outputs are left untouched when false is returned.
bool host_folder_identity(const std::string& path, unsigned long long& device,
                          unsigned long long& inode) {
  const WidePath wide = wide_host_path(path);
  Target target;
  if (wide.error != 0 || !follow(wide.path, target)) return false;
  device = target.info.dwVolumeSerialNumber;
  // The index comes in two 32-bit halves: high 1 and low 2 give 4294967298. The cast must come
  // before the shift, which would otherwise exceed the width of a DWORD.
  inode = (static_cast<unsigned long long>(target.info.nFileIndexHigh) << 32) |
          target.info.nFileIndexLow;
  return true;
}

// Resolves `folder` to its final path, then climbs from it towards the root until an ancestor has
// the identity of `tree`. The folder itself is probed first, so a folder is within itself. False
// also covers a path that can't be opened.
bool host_folder_within(const std::string& folder, const std::string& tree) {
  unsigned long long tree_volume = 0, tree_index = 0;
  if (!host_folder_identity(tree, tree_volume, tree_index)) return false;
  const WidePath wide = wide_host_path(folder);
  if (wide.error != 0) return false;
  HANDLE handle = CreateFileW(wide.path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(),
                                           static_cast<DWORD>(final_path.size()), 0);
  // On success the length excludes the terminator and so is below the buffer size; when the buffer
  // is too small it is the size needed. One retry follows, and a path that still doesn't fit is
  // given up below.
  if (length >= final_path.size()) {
    final_path.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, final_path.data(),
                                       static_cast<DWORD>(final_path.size()), 0);
  }
  CloseHandle(handle);
  if (length == 0 || length >= final_path.size()) return false;
  final_path.resize(length);
  // The final path holds no link, so each shorter prefix is the folder's true parent.
  for (;;) {
    unsigned long long volume = 0, index = 0;
    std::wstring probe = final_path;
    // `\\?\C:` without a separator doesn't name the root folder, so the probe gets one while
    // final_path stays as it is for the climb.
    if (!probe.empty() && probe.back() == L':') probe += L'\\';  // a drive's root
    if (host_folder_identity(utf8_from_wide(probe), volume, index) && volume == tree_volume &&
        index == tree_index) {
      return true;
    }
    // `\\?\C:\a\b` is cut at 8 to `\\?\C:\a`, then at 6 to `\\?\C:`; the next separator found is
    // at 3, part of the prefix, and ends the climb.
    const std::size_t separator = final_path.find_last_of(L'\\');
    // Nothing above \\?\C: (its root was probed with the separator).
    if (separator == std::wstring::npos || separator <= 3) return false;
    final_path.erase(separator);
  }
}

// Falls back to the path as given when it is empty, can't be converted or is refused by the host,
// so a caller can't tell failure from a path already absolute.
std::string absolute_host_path(const std::string& path) {
  std::wstring given;
  if (path.empty() || !wide_from_utf8(path, given)) return path;
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameW(given.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    // A length below the buffer size means the text fitted; otherwise it is the size required, and
    // the loop asks again with a larger buffer.
    if (length < buffer.size()) return utf8_from_wide(std::wstring_view(buffer.data(), length));
    buffer.resize(length + 1);
  }
}

// Either the complete, sorted listing with ok set, or an error and no entries.
HostFolderListing list_host_folder(const std::string& path) {
  HostFolderListing listing;
  const WidePath wide = wide_host_path(path);
  if (wide.error != 0) {
    listing.error = system_message(wide.error);
    return listing;
  }
  WIN32_FIND_DATAW found{};
  std::unique_ptr<void, SearchCloser> search(
      FindFirstFileExW(joined(wide.path, L"*").c_str(), FindExInfoBasic, &found,
                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (search.get() == INVALID_HANDLE_VALUE) {
    // INVALID_HANDLE_VALUE is not null, so unless it is released here the unique_ptr would pass it
    // to FindClose.
    search.release();
    const DWORD cause = GetLastError();
    // The root of a drive has no dot entries: when it is empty, nothing at all is found.
    Target target;
    if (cause == ERROR_FILE_NOT_FOUND && follow(wide.path, target) && is_folder(target.info)) {
      listing.ok = true;
      return listing;
    }
    listing.error = system_message(cause);
    return listing;
  }
  // A colon counts as an end too: `C:` plus `a` must stay `C:a`, relative to the drive's current
  // folder, whereas `C:\a` would name an entry of the root.
  const bool ends_with_separator =
      !path.empty() && (path.back() == '\\' || path.back() == '/' || path.back() == ':');
  for (;;) {
    HostFolderEntry entry;
    entry.name = utf8_from_wide(found.cFileName);
    entry.full_path = ends_with_separator ? path + entry.name : path + "\\" + entry.name;
    // The dot entries are folders by definition, so they skip the link test and are never opened.
    entry.is_dot = entry.name == "." || entry.name == "..";
    entry.is_link = !entry.is_dot && is_link(found);
    entry.kind = entry.is_dot ? HostEntryKind::Folder : kind_of(wide.path, found, entry.is_link);
    if (entry.kind == HostEntryKind::Other) {
      entry.problem = entry.is_link ? "the link leads nowhere" : "it is not a regular file";
    }
    entry.is_directory = entry.kind == HostEntryKind::Folder;
    listing.entries.push_back(std::move(entry));
    // Only ERROR_NO_MORE_FILES is a normal end. After any other error the entries gathered so far
    // are dropped, so that a partial listing can't pass for a whole one.
    if (!FindNextFileW(search.get(), &found)) {
      const DWORD cause = GetLastError();
      if (cause == ERROR_NO_MORE_FILES) break;
      listing.error = system_message(cause);
      listing.entries.clear();
      return listing;
    }
  }
  sort_in_folder_order(listing.entries);
  listing.ok = true;
  return listing;
}

}  // namespace dovrel
