#include "platform/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/folder_order.h"

namespace dovrel {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

HostFolderState host_folder_state(const std::string& path, std::string* error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int cause = errno;
    if (error) *error = std::strerror(cause);
    // A name that is not there, or a file standing where a folder of the path should be.
    return cause == ENOENT || cause == ENOTDIR ? HostFolderState::Missing
                                               : HostFolderState::Unreachable;
  }
  return S_ISDIR(info.st_mode) ? HostFolderState::Folder : HostFolderState::NotAFolder;
}

bool host_folder_within(const std::string& folder, const std::string& tree) {
  unsigned long long tree_device = 0, tree_inode = 0;
  if (!host_folder_identity(tree, tree_device, tree_inode)) return false;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  if (!real) return false;
  // The real path holds no link, so each shorter prefix is the folder's true parent.
  std::string current = real.get();
  for (;;) {
    unsigned long long device = 0, inode = 0;
    if (host_folder_identity(current.empty() ? "/" : current, device, inode) &&
        device == tree_device && inode == tree_inode) {
      return true;
    }
    if (current.empty() || current == "/") return false;
    current.erase(current.find_last_of('/'));
  }
}

std::string absolute_host_path(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
  if (!here) return path;
  std::string_view rest = path;
  while (rest.substr(0, 2) == "./") {
    rest.remove_prefix(2);
    while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  }
  std::string absolute = here.get();
  if (rest.empty() || rest == ".") return absolute;
  if (absolute.back() != '/') absolute += '/';
  return absolute + std::string(rest);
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
    // The folder's own record says what a plain file is: opening it tells the rest (a file
    // that can not be reached fails there with the same words). Folders, links and entries of
    // file systems that leave the type out cost a look at the entry itself.
    if (item->d_type == DT_REG) {
      entry.kind = HostEntryKind::File;
      listing.entries.push_back(std::move(entry));
      continue;
    }
    if (item->d_type != DT_UNKNOWN) {
      entry.is_link = item->d_type == DT_LNK;
    } else if (struct stat link_info {}; ::lstat(entry.full_path.c_str(), &link_info) == 0) {
      entry.is_link = S_ISLNK(link_info.st_mode);
    }
    struct stat info {};
    if (::stat(entry.full_path.c_str(), &info) != 0) {
      entry.kind = HostEntryKind::Other;  // a broken link, a loop of links, or gone meanwhile
      entry.problem = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = HostEntryKind::Folder;
    } else if (S_ISREG(info.st_mode)) {
      entry.kind = HostEntryKind::File;
    } else {
      entry.kind = HostEntryKind::Other;
      entry.problem = "it is not a regular file";
    }
    entry.is_directory = entry.kind == HostEntryKind::Folder;
    listing.entries.push_back(std::move(entry));
  }
  sort_in_folder_order(listing.entries);
  listing.ok = true;
  return listing;
}

}  // namespace dovrel
