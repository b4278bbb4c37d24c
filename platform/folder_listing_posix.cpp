#include "platform/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace dovrel {

namespace {

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

HostFolderState host_folder_state(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return HostFolderState::Missing;
  return S_ISDIR(info.st_mode) ? HostFolderState::Folder : HostFolderState::NotAFolder;
}

bool host_folder_identity(const std::string& path, unsigned long long& device,
                          unsigned long long& inode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  device = static_cast<unsigned long long>(info.st_dev);
  inode = static_cast<unsigned long long>(info.st_ino);
  return true;
}

HostFolderListing list_host_folder(const std::string& path) {
  HostFolderListing listing;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    listing.error = std::strerror(errno);
    return listing;
  }
  const bool ends_with_separator = !path.empty() && path.back() == '/';
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (!item) {
      if (errno != 0) {
        listing.error = std::strerror(errno);
        return listing;
      }
      break;
    }
    HostFolderEntry entry;
    entry.name = item->d_name;
    entry.full_path = ends_with_separator ? path + entry.name : path + "/" + entry.name;
    entry.is_dot = entry.name == "." || entry.name == "..";
    struct stat link_info {};
    if (::lstat(entry.full_path.c_str(), &link_info) == 0) entry.is_link = S_ISLNK(link_info.st_mode);
    struct stat info {};
    if (::stat(entry.full_path.c_str(), &info) != 0) {
      entry.kind = HostEntryKind::Other;  // a broken link, or gone meanwhile
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = HostEntryKind::Folder;
    } else if (S_ISREG(info.st_mode)) {
      entry.kind = HostEntryKind::File;
    } else {
      entry.kind = HostEntryKind::Other;
    }
    entry.is_directory = entry.kind == HostEntryKind::Folder;
    listing.entries.push_back(std::move(entry));
  }
  // NTFS order: by name compared upper-cased; names equal but for case by their bytes, so that
  // the order never depends on the host's listing.
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const HostFolderEntry& a, const HostFolderEntry& b) {
              const std::string ua = upper_ascii(a.name);
              const std::string ub = upper_ascii(b.name);
              if (ua != ub) return ua < ub;
              return a.name < b.name;
            });
  listing.ok = true;
  return listing;
}

}  // namespace dovrel
