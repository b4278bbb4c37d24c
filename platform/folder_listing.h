#pragma once
// Listing a host folder. Entries come ascending by name compared upper-cased, the order in which
// an NTFS folder lists them, so that the same tree gives the same image on every host.

#include <cstdint>
#include <string>
#include <vector>

namespace dovrel {

enum class HostFolderState { Folder, Missing, NotAFolder };
HostFolderState host_folder_state(const std::string& path);

enum class HostEntryKind { File, Folder, Other };  // Other: FIFO, socket, device, broken link

struct HostFolderEntry {
  std::string name;       // as the host spells it
  std::string full_path;  // the listed folder's path, a separator, the name
  bool is_dot = false;    // "." or ".."
  bool is_directory = false;
  HostEntryKind kind = HostEntryKind::File;  // after following symbolic links
  bool is_link = false;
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

}  // namespace dovrel
