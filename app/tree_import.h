#pragma once
// Copies the whole content of a host folder into the volume: folders become directories, files
// are copied in 1 MiB pieces. The walk stops at the first failure and leaves its text.

#include <set>
#include <string>
#include <utility>

namespace dovrel {

struct TreeImporter {
  std::string error_text;  // set by the failure that ends the import
  // Identities (device, inode) of the host folders being walked, to catch a link that leads
  // back into the walk.
  std::set<std::pair<unsigned long long, unsigned long long>> open_folders;
};

inline constexpr std::size_t CopyPieceBytes = 1048576;

// host_folder: the host path as given; volume_folder: "" for the root, else a volume path in
// code page 437 ending in "\".
bool import_tree(TreeImporter& importer, const std::string& host_folder,
                 const std::string& volume_folder);
bool import_file(TreeImporter& importer, const std::string& host_path,
                 const std::string& volume_path);

}  // namespace dovrel
