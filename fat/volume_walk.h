#pragma once
// Reading a whole volume back: every directory from the root, every entry with its long name,
// every cluster chain, and the FAT as a whole. Nothing is changed; what is not sound is noted
// as a problem naming the path in the volume, and the walk goes on wherever it safely can.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fat/fat_volume.h"
#include "fat/fs_result.h"
#include "fat/short_name.h"

namespace dovrel {

// One used entry of a directory (not a long-name entry, a dot entry or the label).
struct WalkEntry {
  std::u16string name;  // the long name, or else the short name as a reader shows it
  ShortName short_name{};
  bool has_long_name = false;
  std::uint8_t attributes = 0;  // masked with 0x3F
  std::uint8_t case_flags = 0;
  std::uint32_t first_cluster = 0;
  std::uint32_t size = 0;
  std::uint16_t write_time = 0;  // as stored: hour, minute, second / 2; 0 with the date for none
  std::uint16_t write_date = 0;  // as stored: year - 1980, month, day
  std::uint32_t entry_sector = 0;  // where the short entry lies
  std::uint32_t entry_offset = 0;  // its byte offset within that sector
  // A file whose chain is sound and fits its size, so that its bytes can be read; for a
  // directory, one whose chain is sound, walked as `directory`.
  bool sound = false;
  std::size_t directory = 0;  // index into VolumeWalk::directories for a sound directory
  bool is_directory() const;
};

// A folder keeps its own name and where its parent is, not its whole path: a crafted volume may
// nest folders thousands deep, and whole paths would take memory in the square of the depth.
// walk_path builds a path when one is shown.
struct WalkDirectory {
  std::size_t parent = 0;  // index into VolumeWalk::directories, always below the folder's own
  std::u16string name;     // in its parent; "" for the root
  std::uint32_t first_cluster = 0;  // 0: the fixed root area of FAT12/16
  std::vector<WalkEntry> entries;
};

struct WalkProblem {
  std::u16string path;  // the entry in the volume; "/" for the volume as a whole
  std::string text;
};

// Problems kept by one walk, at most, and their paths' and texts' characters, at most (the
// first problem is kept whatever its length). A crafted volume can hold a problem in every
// entry; those beyond are counted only.
inline constexpr std::size_t MaxKeptProblems = 1000;
inline constexpr std::size_t MaxKeptProblemUnits = std::size_t{1} << 20;

struct VolumeWalk {
  // Ok when the volume was mounted (problems may still have been found); else why not.
  FsResult result = Ok;
  std::vector<WalkDirectory> directories;  // [0] is the root
  std::vector<WalkProblem> problems;
  std::uint64_t problems_not_kept = 0;  // found beyond the ones kept
  std::vector<WalkProblem> warnings;  // sound volumes may show these (a stale free count)
  bool has_label = false;
  std::array<std::uint8_t, 11> label{};
  std::uint64_t files = 0;
  std::uint64_t folders = 0;  // the root not counted
  std::uint64_t bytes = 0;    // of all files
  std::uint32_t free_clusters = 0;
  std::uint32_t declared_sectors = 0;  // the volume's length as its boot sector gives it
};

// Mounts the volume (when it is not mounted) and walks it through the engine's window; `stored_sectors` is the
// number of sectors the image holds (what lies beyond reads as zeros), so that data the build
// wrote and that an image cut too short has lost is noticed.
VolumeWalk walk_volume(FatVolume& volume, std::uint32_t stored_sectors);

// A path or name of the volume in UTF-8, for messages.
std::string walk_path_text(const std::u16string& text);

// The path of folder `directory` of the walk ("/" for the root, "/docs/manuals" below it), or,
// with a name, of that entry in it.
std::u16string walk_path(const VolumeWalk& walk, std::size_t directory,
                         const std::u16string& name = {});

// The walk's problems and warnings as they are shown, "path: text", in UTF-8; when problems
// were found beyond the ones kept, a last line counts them.
std::vector<std::string> walk_problem_lines(const VolumeWalk& walk);
std::vector<std::string> walk_warning_lines(const VolumeWalk& walk);

}  // namespace dovrel
