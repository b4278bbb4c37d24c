#include "platform/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/folder_order.h"

namespace dovrel {

namespace {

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
  sort_in_folder_order(listing.entries);
  listing.ok = true;
  return listing;
}

}  // namespace dovrel
