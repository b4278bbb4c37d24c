#pragma once
// Copies the whole content of a host folder into the volume: folders become directories, files
// are copied in 1 MiB pieces. The walk stops at the first failure and leaves its text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "builder/build_progress.h"
#include "platform/exclude_patterns.h"

namespace dovrel {

struct FatVolume;
struct ImageDevice;

struct TreeImporter {
  // The volume the tree goes into (set by the caller, mounted or registered), and, when given,
  // the device it sits on: the writes of each file are charged to it there, so that a held-back
  // write that fails later names the file whose bytes it carried.
  FatVolume* volume = nullptr;
  ImageDevice* device = nullptr;
  std::string error_text;  // set by the failure that ends the import
  // What kind of cause that failure was, set with error_text where the failure is raised; none
  // while nothing failed.
  std::optional<BuildError> error_kind;
  // Identities (device, inode) of the host folders being walked, to catch a link that leads
  // back into the walk.
  std::set<std::pair<unsigned long long, unsigned long long>> open_folders;
  // The front end that follows the import and may stop it; none for a plain run.
  BuildProgress* progress = nullptr;
  bool stopped = false;  // the front end asked to stop; error_text stays empty then
  // What a link inside the source must not reach, set by the build (empty: nothing checked): the
  // source folder itself, the output file's folder, and the files that the build holds (the
  // older output, the new image) with what to call each.
  std::string source_root;
  std::string output_folder;
  struct HeldFile {
    std::pair<unsigned long long, unsigned long long> identity;
    std::string text;
  };
  std::vector<HeldFile> held_files;
  // What went in so far.
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  // Entries left out, never looked at further (an excluded folder is not entered); none when
  // null. `excluded` counts them, `relative_folder` is where the walk is ("" or "docs/man/").
  const ExcludePatterns* excludes = nullptr;
  std::uint64_t excluded = 0;
  std::string relative_folder;
  // What each file is read into, kept from one file to the next and grown only for a larger
  // one: a tree of many small files then costs no allocation per file.
  std::unique_ptr<std::uint8_t[]> copy_buffer;
  std::size_t copy_buffer_bytes = 0;
  // Said after "Not enuough Free Space" and the figures of the file that did not fit: which
  // target size holds the whole tree (set by the build from its plan; none in a bare import).
  std::string space_hint;
};

inline constexpr std::size_t CopyPieceBytes = 1048576;

// host_folder: the host path as given; volume_folder: "" for the root, else a volume path in
// UTF-16 ending in "\". Host names go into the volume as UTF-16 long names, unit for unit.
bool import_tree(TreeImporter& importer, const std::string& host_folder,
                 const std::u16string& volume_folder);
bool import_file(TreeImporter& importer, const std::string& host_path,
                 const std::u16string& volume_path);
// The same with a volume path in code page 437.
bool import_tree(TreeImporter& importer, const std::string& host_folder,
                 const std::string& volume_folder);
bool import_file(TreeImporter& importer, const std::string& host_path,
                 const std::string& volume_path);

// What one walk of the source finds before the output is touched: the totals the progress
// shows, every name the volume can not store (the first ones in words, a count of the rest), and
// the clusters the tree takes at each cluster size, from which the smallest target size that
// holds it follows. Its memory is one folder's listing per level and the capped texts.
inline constexpr std::size_t MaxReportedNames = 20;
inline constexpr std::size_t ClusterSizeCount = 8;  // 512, 1024, ... 65536 bytes
struct TreePlan {
  BuildTotals totals;
  std::vector<std::string> name_problems;  // at most MaxReportedNames
  std::uint64_t more_name_problems = 0;    // found beyond those
  // The clusters of the files and sub-folders at cluster size 512 << k, a sub-folder's entries
  // counted as if every name but a plain upper-case 8.3 one took a long name (never fewer).
  std::uint64_t clusters[ClusterSizeCount] = {};
  std::uint64_t root_entries = 0;  // the same count for the root folder, its label included
  bool file_of_4_gib = false;      // a file no FAT volume holds, whatever its size
};

// Walks `host_folder` as the import would (excludes applied, links followed; loops, folders
// that can not be listed and links to a folder that holds the source or `output_folder` left
// out: the import reports those). False, with what it found so far, when `progress` asked to stop.
bool plan_tree(const std::string& host_folder, BuildProgress* progress, TreePlan& plan,
               const ExcludePatterns* excludes = nullptr, const std::string& output_folder = {});
// The plan's name problems as one message, one a line, "... and N more" after the last shown;
// empty when there are none.
std::string name_problems_text(const TreePlan& plan);

// The files, folders and bytes below `host_folder`: the totals of its plan.
bool count_tree(const std::string& host_folder, BuildProgress* progress, BuildTotals& totals,
                const ExcludePatterns* excludes = nullptr);

}  // namespace dovrel
