#pragma once
// Listing a host folder. Entries come ascending by name compared upper-cased, the order in which
// an NTFS folder lists them, so that the same tree gives the same image on every host.

#include <cstdint>
#include <string>
#include <vector>

namespace dovrel {

// Unreachable: the host refuses to look (no search permission on a folder on the way, a loop of
// links, a name too long); `error` then receives its description.
enum class HostFolderState { Folder, Missing, NotAFolder, Unreachable };
HostFolderState host_folder_state(const std::string& path, std::string* error = nullptr);

enum class HostEntryKind { File, Folder, Other };  // Other: FIFO, socket, device, broken link

struct HostFolderEntry {
  std::string name;       // as the host spells it
  std::string full_path;  // the listed folder's path, a separator, the name
  bool is_dot = false;    // "." or ".."
  bool is_directory = false;
  HostEntryKind kind = HostEntryKind::File;  // after following symbolic links
  bool is_link = false;
  std::string problem;  // for Other: why it is no file to copy, in the host's words
};

struct HostFolderListing {
  bool ok = false;
  std::string error;  // the host's description when the folder cannot be listed
  std::vector<HostFolderEntry> entries;
};

// Lists `path` with its dot entries, links followed. No limit on the path length.
HostFolderListing list_host_folder(const std::string& path);

// Identity of a host folder (device and inode), following links; false when it cannot be read.
bool host_folder_identity(const std::string& path, unsigned long long& device,
                          unsigned long long& inode);

// True when `folder` is `tree` itself or lies anywhere below it, compared by identity with links
// followed, however the two are spelt; false also when either cannot be reached.
bool host_folder_within(const std::string& folder, const std::string& tree);

// The absolute form of a host path, for messages and for the walk: a relative path is put behind
// the current folder.
std::string absolute_host_path(const std::string& path);

}  // namespace dovrel
