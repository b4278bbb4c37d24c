#include "platform/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "fat/codepage/code_page_437.h"

namespace dovrel {

namespace {

// A name as NTFS compares it: its UTF-16 units, each upper-cased. A byte that does not start a
// well-formed UTF-8 sequence stands for itself, so that every name still gets a fixed place.
std::u16string upper_units(std::string_view name) {
  std::u16string units;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto lead = static_cast<unsigned char>(name[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC0 && lead < 0xF8) {
      extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
      code = lead & (0x3Fu >> extra);
    }
    if (i + extra >= name.size()) extra = 0;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      if ((next & 0xC0) != 0x80) {
        extra = 0;
        break;
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    if (extra == 0) code = lead;
    i += extra + 1;
    if (code > 0xFFFF) {
      code -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (code >> 10));
      units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      units += static_cast<char16_t>(unicode_upper(static_cast<std::uint16_t>(code)));
    }
  }
  return units;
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
              const std::u16string ua = upper_units(a.name);
              const std::u16string ub = upper_units(b.name);
              if (ua != ub) return ua < ub;
              return a.name < b.name;
            });
  listing.ok = true;
  return listing;
}

}  // namespace dovrel
