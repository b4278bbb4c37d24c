/*
 * Walks a FAT volume folder by folder and records its entries, its totals and the problems found
 * on the way. walk_volume mounts the volume, stops when the image is too short for its FAT and
 * root directory, and otherwise runs a Walker once. The Walker reads the boot sector, then works
 * through a growing list of folders; the cluster chain of an entry is claimed in an owner table
 * shared by the whole walk. The pass over the FAT comes last, since a used cluster can be called
 * lost only after the chains have been claimed. Loading a sector replaces the volume's single
 * window, so sector data needed later is copied out first. The remaining functions turn the result
 * into paths and UTF-8 lines.
 */
#include "fat/volume_walk.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "codepage/code_page_437.h"
#include "fat/boot_sector_layout.h"
#include "fat/dir_cursor.h"
#include "fat/fat_chain.h"
#include "fat/long_name_run.h"
#include "fat/name_buffer.h"
#include "fat/volume_mount.h"
#include "fat/volume_walk_checks.h"
#include "platform/little_endian.h"
#include "platform/message_text.h"
#include "platform/unicode_case.h"
#include "platform/utf8.h"

namespace dovrel {

namespace {

using walk_check::long_name_fault_text;
using walk_check::long_name_unit_refused;
using walk_check::quoted_text;
using walk_check::short_name_shown;

// Splits a directory sector into slots and turns the root's entry count into sectors: with
// 512-byte sectors and 32-byte entries it is 16.
constexpr std::uint32_t EntriesPerSector = SectorSize / DirEntrySize;

std::string hex(std::uint32_t value) { return hex_text(value); }

std::string number(std::uint64_t value) { return std::to_string(value); }

// The key under which scan_directory looks for duplicate names. Each UTF-16 unit is folded by
// itself, so the length stays the same.
std::u16string upper_cased(const std::u16string& name) {
  std::u16string upper = name;
  for (char16_t& unit : upper) unit = static_cast<char16_t>(long_name_upper(unit));
  return upper;
}

// Where a problem lies: a folder of the walk, or an entry of it.
struct Place {
  // Index into the walk's directories; 0 is the root, which makes a default Place mean the volume
  // as a whole.
  std::size_t directory = 0;
  std::u16string name;  // "": the folder itself
};

// The count holds for an unsound chain too: clusters claimed before the fault stay claimed.
struct ChainResult {
  std::uint32_t count = 0;  // clusters claimed
  bool sound = false;       // the chain ends in an end-of-chain mark, all of it the entry's own
  std::uint32_t at_index = 0;  // the cluster at the index asked for, 0 when the chain is shorter
};

// Good for one run. A folder's index is the same in walk_.directories and path_units_, so both
// must grow together, as take_directory does. path_units_ starts with the root's entry, which lets
// problems be noted before the root joins walk_.directories.
class Walker {
 public:
  Walker(FatVolume& volume, VolumeWalk& walk, std::uint32_t stored_sectors)
      : volume_(volume),
        walk_(walk),
        stored_sectors_(stored_sectors),
        cluster_bytes_(std::uint32_t{volume.cluster_sectors} * SectorSize),
        owners_(volume.fat_entry_count, 0) {}

  void run() {
    // Comes first because it keeps the boot sector's label, which check_allocation compares at the
    // end.
    check_boot_sector();
    WalkDirectory root;
    const Place root_place{0, {}};
    std::vector<std::uint32_t> root_sectors;
    // A FAT32 root is a cluster chain like any folder and is claimed as such; the other kinds keep
    // the root in a fixed run of sectors outside the clusters, with nothing to claim.
    if (volume_.fat_kind == Fat32) {
      root.first_cluster = volume_.root_start;
      std::vector<std::uint32_t> clusters;
      const ChainResult chain = claim_chain(volume_.root_start, root_place, &clusters, 0);
      root_sectors = directory_sectors(clusters, root_place);
      // A damaged root chain is still scanned as far as it was claimed. With no cluster at all the
      // walk ends here, leaving the directory list empty, and skips check_allocation, which would
      // otherwise call all used clusters lost.
      if (!chain.sound && clusters.empty()) return;
    } else {
      // With 16 entries to a sector, 512 root entries give 32 sectors.
      const std::uint32_t count = volume_.root_entry_count / EntriesPerSector;
      for (std::uint32_t i = 0; i < count; ++i) root_sectors.push_back(volume_.root_start + i);
    }
    walk_.directories.push_back(std::move(root));
    pending_.push_back({0, 0, std::move(root_sectors)});
    // Directories are taken in the order they are found; a directory joins the list only when
    // its chain was claimed whole, so a cycle of directories cannot keep the walk going.
    for (std::size_t next = 0; next < pending_.size(); ++next) {
      // Taken out of the list: scanning adds to it, which may move its elements.
      Pending work = std::move(pending_[next]);
      scan_directory(work);
    }
    check_allocation();
  }

 private:
  // A folder waiting to be scanned. Its sectors are worked out when it is found, so scanning does
  // not follow its chain again.
  struct Pending {
    std::size_t directory;
    std::uint32_t parent_cluster;  // what ".." must hold: 0 for the root
    std::vector<std::uint32_t> sectors;
  };

  // The length of a place's path, known without building it.
  std::size_t path_units(const Place& place) const {
    const std::size_t folder = path_units_[place.directory];
    if (place.name.empty()) return folder;
    // The root's "/" already is the separator, so a name in the root adds 1 for it and nothing for
    // the folder: "A.TXT" gives 1 + 5 = 6. In "/DIR", 4 units long, the name "A" gives 4 + 1 + 1 =
    // 6.
    return (place.directory == 0 ? 1 : folder + 1) + place.name.size();
  }

  // Whether one more problem of about `units` characters is kept; counted when it is not.
  bool keeps_problem(std::size_t units) {
    // Two limits apply, the number of problems and their total length. The first problem is kept
    // however long it is, so a faulty volume cannot end up with only a count. A problem refused
    // for its length does not close the list: a shorter one after it may still fit.
    if (walk_.problems.size() < MaxKeptProblems &&
        (walk_.problems.empty() || kept_units_ + units <= MaxKeptProblemUnits)) {
      kept_units_ += units;
      return true;
    }
    ++walk_.problems_not_kept;
    return false;
  }

  void problem(const Place& place, std::string text) {
    // The limit is tested on the computed length, so the path is built only for a problem that is
    // kept.
    if (!keeps_problem(path_units(place) + text.size())) return;
    walk_.problems.push_back({walk_path(walk_, place.directory, place.name), std::move(text)});
  }

  // The lowest FAT value that ends a chain. The value just below it marks a bad cluster, which
  // claim_chain relies on.
  std::uint32_t end_mark() const {
    switch (static_cast<FatKind>(volume_.fat_kind)) {
      case Fat12: return 0xFF8;
      case Fat16: return 0xFFF8;
      case Fat32: return 0x0FFFFFF8;
      case NotMounted: break;
    }
    return 0xFFFFFFFF;
  }

  // Follows the chain from `first`, claiming every cluster for `path`. Each pass claims a cluster
  // that nobody held, so the walk ends within the volume's cluster count, loops included.
  ChainResult claim_chain(std::uint32_t first, const Place& path,
                          std::vector<std::uint32_t>* clusters, std::uint32_t index) {
    ChainResult result;
    // Each call gets an owner number of its own, one more than its index here, so that 0 can mean
    // unclaimed. The new number is what tells a chain that loops into itself from one that runs
    // into another's clusters.
    owner_places_.push_back(path);
    const auto owner = static_cast<std::uint32_t>(owner_places_.size());
    // 0 stands for "no cluster yet", as cluster 0 can never be part of a chain.
    std::uint32_t previous = 0;
    std::uint32_t cluster = first;
    for (;;) {
      // The first two FAT entries belong to no cluster. The upper bound also keeps the index into
      // owners_ in range.
      if (cluster < 2 || cluster >= volume_.fat_entry_count) {
        problem(path, previous == 0
                          ? "its first cluster " + number(cluster) + " is not a cluster of the volume"
                          : "its chain leads from cluster " + number(previous) + " to " +
                                number(cluster) + ", which is not a cluster of the volume");
        return result;
      }
      // Must come before the test for other owners, which would also match and report the entry as
      // sharing a cluster with itself.
      if (owners_[cluster] == owner) {
        problem(path, "its chain loops back from cluster " + number(previous) + " to cluster " +
                          number(cluster));
        return result;
      }
      // The entry walked first keeps the shared cluster and what follows it. This entry keeps only
      // the clusters claimed before that point.
      if (owners_[cluster] != 0) {
        const Place& other = owner_places_[owners_[cluster] - 1];
        const std::string text = "cluster " + number(cluster) + " of its chain is also used by ";
        // Does the work of problem() by hand, because the text holds a second path that should not
        // be built for a problem that is dropped. The 2 is for the quotes around it.
        if (keeps_problem(path_units(path) + text.size() + path_units(other) + 2)) {
          walk_.problems.push_back(
              {walk_path(walk_, path.directory, path.name),
               text + quoted_text(walk_path(walk_, other.directory, other.name))});
        }
        return result;
      }
      // Claimed before its FAT entry is read, so a cluster with a faulty entry still belongs to
      // this chain and is not reported as lost as well.
      owners_[cluster] = owner;
      // Compared before the count goes up, so the index is zero-based: for the chain 5, 6, 9 and
      // index 2, the count is 2 when cluster 9 is claimed, and 9 is the answer.
      if (result.count == index) result.at_index = cluster;
      ++result.count;
      if (clusters) clusters->push_back(cluster);

      const std::uint32_t next = read_fat_entry(volume_, cluster);
      if (next == ClusterDiskError) {
        problem(path, "the FAT entry of cluster " + number(cluster) + " could not be read");
        return result;
      }
      if (next == 0 || next == 1) {
        problem(path, "its chain runs into cluster " + number(cluster) + ", whose FAT entry " +
                          (next == 0 ? "marks it free" : "holds 1"));
        return result;
      }
      // End marks and the bad mark lie above the valid cluster numbers, so they are sorted out
      // here. On FAT16, 0xFFF8 and up end the chain soundly, 0xFFF7 means bad, and other values
      // out of range lead nowhere.
      if (next >= volume_.fat_entry_count) {
        if (next >= end_mark()) {
          result.sound = true;
        } else if (next == end_mark() - 1) {
          problem(path, "cluster " + number(cluster) + " of its chain is marked bad");
        } else {
          problem(path, "its chain leads from cluster " + number(cluster) + " to " + number(next) +
                            ", which is not a cluster of the volume");
        }
        return result;
      }
      previous = cluster;
      cluster = next;
    }
  }

  // The sectors of a directory's clusters, as far as the engine addresses a directory.
  std::vector<std::uint32_t> directory_sectors(const std::vector<std::uint32_t>& clusters,
                                               const Place& path) {
    std::vector<std::uint32_t> sectors;
    // Multiplied in 64 bits, as a long chain of large clusters can pass 32. An overlong folder is
    // reported but still scanned up to the limit, where the loop below stops.
    if (std::uint64_t{clusters.size()} * cluster_bytes_ > MaxDirBytes) {
      problem(path, "the folder is longer than the " + number(MaxDirBytes / DirEntrySize) +
                        " entries a directory may hold");
    }
    for (const std::uint32_t cluster : clusters) {
      const std::uint32_t first = cluster_to_sector(volume_, cluster);
      for (std::uint32_t i = 0; i < volume_.cluster_sectors; ++i) {
        if (sectors.size() * SectorSize >= MaxDirBytes) return sectors;
        sectors.push_back(first + i);
      }
    }
    return sectors;
  }

  // Sorts each slot by kind, in an order that matters, and hands it on. The long-name run lives
  // outside the sector loop because its pieces may begin in one sector and their short entry
  // follow in the next.
  void scan_directory(Pending& work) {
    const Place path{work.directory, {}};
    const std::uint32_t own_cluster = walk_.directories[work.directory].first_cluster;
    const bool root = work.directory == 0;
    LongNameRun run;
    LongNameUnits units{};
    std::set<std::u16string> names;
    ShortNameSet short_names;
    bool past_end_noted = false;
    bool dots_missing_noted = false;
    // Counts slots across the whole folder, deleted ones included, since "." and ".." are judged
    // by their position, 0 and 1.
    std::uint32_t index = 0;
    std::array<std::uint8_t, SectorSize> sector{};

    auto orphan_run = [&]() {
      if (drop_long_name_run(run)) {
        problem(path, "long-name entries stand without their short entry");
      }
    };

    for (const std::uint32_t number_of_sector : work.sectors) {
      // Noted once per folder, however many of its sectors lie out there. The scan goes on, and
      // the load below decides whether the sector can be had.
      if (number_of_sector >= stored_sectors_ && !past_end_noted) {
        problem(path, "the folder's sectors lie past the end of the image");
        past_end_noted = true;
      }
      // A copy: claiming the chains of the entries moves the window.
      if (load_window(volume_, number_of_sector) != Ok) {
        // Gives up the rest of the folder; the entries recorded before this sector stay in the
        // walk.
        problem(path, "sector " + number(number_of_sector) + " of the folder could not be read");
        return;
      }
      sector = volume_.window;
      for (std::uint32_t slot = 0; slot < EntriesPerSector; ++slot, ++index) {
        const std::uint8_t* entry = sector.data() + slot * DirEntrySize;
        const std::uint8_t first = entry[0];
        // Marks the end of the folder, so later slots are not looked at. Reaching it in slot 0 or
        // 1 of a folder other than the root means that at least one dot entry is absent.
        if (first == EntryEnd) {
          orphan_run();
          if (!root && index < 2 && !dots_missing_noted) {
            problem(path, "the folder lacks its \".\" and \"..\" entries");
          }
          return;
        }
        if (first == EntryDeleted) {
          orphan_run();
          continue;
        }
        const std::uint8_t attributes = entry[dirent::Attributes] & AttrMask;
        // Must precede the volume label test: the long-name attribute value includes the label
        // bit, so a name piece would otherwise be taken for a label.
        if (attributes == AttrLongName) {
          take_long_name_piece(run, units, entry, path);
          continue;
        }
        if (attributes & AttrVolumeLabel) {
          orphan_run();
          take_label(entry, path, root);
          continue;
        }
        if (first == EntryDot) {
          orphan_run();
          check_dot_entry(entry, index, path, root, own_cluster, work.parent_cluster);
          continue;
        }
        // The flag keeps this to one report when ordinary entries fill both slot 0 and slot 1, or
        // when the end mark follows in slot 1.
        if (!root && index < 2 && !dots_missing_noted) {
          problem(path, "the folder lacks its \".\" and \"..\" entries");
          dots_missing_noted = true;
        }

        WalkEntry found;
        std::memcpy(found.short_name.data(), entry, found.short_name.size());
        found.attributes = attributes;
        found.case_flags = entry[dirent::CaseFlags];
        found.first_cluster = entry_cluster(volume_, entry);
        found.size = load_le32(entry + dirent::Size);
        found.write_time = load_le16(entry + dirent::WriteTime);
        found.write_date = load_le16(entry + dirent::WriteTime + 2);
        found.entry_sector = number_of_sector;
        found.entry_offset = slot * DirEntrySize;
        // The short name is the fallback, and the name under which finish_long_name reports a bad
        // long name. It is replaced only when the long name proves valid.
        found.name = short_name_shown(entry, found.case_flags);
        std::u16string long_name;
        if (finish_long_name(run, units, entry, path, found.name, long_name)) {
          found.has_long_name = true;
          found.name = long_name;
        }
        // Built once the name is settled, so that problems from here on show the entry under its
        // final name.
        const Place entry_path{work.directory, found.name};
        check_short_entry(entry, found, entry_path);
        // Compares the names as shown, with case folded: "Readme" and "README" collide, whether
        // each came from a long name or a short one.
        if (!names.insert(upper_cased(found.name)).second) {
          problem(entry_path, "the folder holds two entries of this name");
        }
        // A separate test on the raw short-name bytes, as entries with different long names may
        // still share a short one.
        if (!short_names.insert(found.short_name).second) {
          problem(entry_path, "its short name " + quoted_text(short_name_shown(entry, 0)) +
                                  " is used by another entry of the folder too");
        }
        if (found.is_directory()) {
          // A folder directly under the root must hold 0 in its "..", even on FAT32, where the
          // root has a cluster number of its own.
          take_directory(found, entry_path, root ? 0 : own_cluster);
        } else {
          take_file(found, entry_path);
        }
        // Comes after the entry's chain was checked, which fills in its soundness and directory
        // index. The folder is looked up again by index because take_directory may have moved the
        // elements of walk_.directories.
        walk_.directories[work.directory].entries.push_back(std::move(found));
      }
    }
    // For a folder whose sectors run out without an end mark while a long name is still open.
    orphan_run();
  }

  // A fault inside a run is kept until its short entry, so that the problem names the file.
  void take_long_name_piece(LongNameRun& run, LongNameUnits& units, const std::uint8_t* entry,
                            const Place& path) {
    const LongNameStep step = take_long_name_entry(run, entry);
    // One piece can bring two reports: it may cut off the run before it and be faulty itself.
    if (step.cut_off) problem(path, "long-name entries stand without their short entry");
    switch (step.kind) {
      case LongNameEntryKind::BadOrdinal:
        problem(path, "a long-name entry carries the ordinal " + hex(entry[LongNameOrdinalByte]));
        return;
      case LongNameEntryKind::Stray:
        problem(path, "a long-name entry (ordinal " + hex(entry[LongNameOrdinalByte]) +
                          ") stands outside a long name");
        return;
      case LongNameEntryKind::Opened:
      case LongNameEntryKind::InRun:
        // A run with a fault gives no name: its units are not needed.
        if (run.fault == LongNameFault::None) take_long_name_units(units, entry);
        return;
    }
  }

  // The long name of the run in front of a short entry, checked against it. False when there is
  // no run or it does not give a name; the problem is noted under the short name.
  bool finish_long_name(LongNameRun& run, const LongNameUnits& units, const std::uint8_t* entry,
                        const Place& path, const std::u16string& short_shown,
                        std::u16string& name) {
    // Gives a name only if the run has no fault, is complete, matches the short entry's checksum
    // and holds nothing but accepted characters. `name` is written at the very end, so a false
    // return leaves it untouched.
    const LongNameEnd end = finish_long_name_run(run, entry);
    if (end == LongNameEnd::NoRun) return false;
    const Place entry_path{path.directory, short_shown};
    // The run's first fault, even one that leaves it intact for a search (a type byte).
    if (run.fault != LongNameFault::None) {
      problem(entry_path, long_name_fault_text(run.fault));
      return false;
    }
    switch (end) {
      case LongNameEnd::NoRun:
      case LongNameEnd::Broken:  // a broken run has its fault, reported above
        return false;
      case LongNameEnd::LacksPieces:
        problem(entry_path, "its long name lacks pieces");
        return false;
      case LongNameEnd::ChecksumDiffers:
        problem(entry_path, "its long-name entries carry the checksum " + hex(run.checksum) +
                                ", its short entry gives " + hex(short_name_checksum(entry)));
        return false;
      case LongNameEnd::Complete:
        break;
    }
    std::size_t length = 0;
    // The shape check sets the length, and only the units within it are then tested one by one.
    // The loop does not start if the shape is bad and stops at the first refused unit.
    bool sound = long_name_shape(units, run.pieces, length) == LongNameShape::Sound;
    for (std::size_t i = 0; sound && i < length; ++i) {
      sound = !long_name_unit_refused(static_cast<char16_t>(units[i]));
    }
    if (!sound) {
      problem(entry_path, "its long name is not a valid name");
      return false;
    }
    name.assign(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(length));
    return true;
  }

  // Keeps the first label found in the root, which check_allocation later compares with the boot
  // sector's. A cluster named by a label entry is reported but not claimed.
  void take_label(const std::uint8_t* entry, const Place& path, bool root) {
    if (!root) {
      problem(path, "the folder holds a volume label entry");
      return;
    }
    if (walk_.has_label) {
      problem(path, "the volume holds a second volume label entry");
      return;
    }
    walk_.has_label = true;
    std::memcpy(walk_.label.data(), entry, walk_.label.size());
    if (entry_cluster(volume_, entry) != 0 || load_le32(entry + dirent::Size) != 0) {
      problem(path, "the volume label entry holds a cluster or a size");
    }
  }

  // An empty text means the dot entry is in order. Dot entries are only checked here: they claim
  // no chain and do not join the folder's entries.
  void check_dot_entry(const std::uint8_t* entry, std::uint32_t index, const Place& path,
                       bool root, std::uint32_t own_cluster, std::uint32_t parent_cluster) {
    std::string text =
        walk_check::dot_entry_problem(volume_, entry, index, root, own_cluster, parent_cluster);
    if (!text.empty()) problem(path, std::move(text));
  }

  // One entry may yield several problems; each is noted on its own and counts towards the limits.
  void check_short_entry(const std::uint8_t* entry, const WalkEntry& found,
                         const Place& entry_path) {
    for (std::string& text : walk_check::short_entry_problems(volume_, entry, found.case_flags)) {
      problem(entry_path, std::move(text));
    }
  }

  // `parent_cluster`: what the new folder's ".." must hold.
  void take_directory(WalkEntry& found, const Place& entry_path,
                      std::uint32_t parent_cluster) {
    // Counted before the checks, so the total includes folders that are not entered.
    ++walk_.folders;
    if (found.size != 0) {
      problem(entry_path, "the folder has a size of " + number(found.size) + " bytes");
    }
    std::vector<std::uint32_t> clusters;
    const ChainResult chain = claim_chain(found.first_cluster, entry_path, &clusters, 0);
    // A folder with a faulty chain is not scanned. Its own clusters stay claimed as far as the
    // chain was followed, but chains reachable only through it go unclaimed, and check_allocation
    // counts them as lost.
    if (!chain.sound) return;
    found.sound = true;
    // Read before the push, so it is the index the new folder is about to get: with three folders
    // listed, the new one is 3. The path length pushed below lands at the same index.
    found.directory = walk_.directories.size();
    walk_.directories.push_back({entry_path.directory, found.name, found.first_cluster, {}});
    path_units_.push_back(path_units(entry_path));
    pending_.push_back({found.directory, parent_cluster, directory_sectors(clusters, entry_path)});
  }

  void take_file(WalkEntry& found, const Place& entry_path) {
    ++walk_.files;
    // Adds the recorded size, whether or not the file turns out sound.
    walk_.bytes += found.size;
    // An empty file should own no cluster. If it names one, the chain is claimed all the same, so
    // that its clusters are not reported a second time as lost.
    if (found.size == 0) {
      if (found.first_cluster == 0) {
        found.sound = true;
        return;
      }
      problem(entry_path, "the empty file holds cluster " + number(found.first_cluster));
      claim_chain(found.first_cluster, entry_path, nullptr, 0);
      return;
    }
    // Rounds up to whole clusters: with 4096-byte clusters, 4097 bytes give (4097 + 4095) / 4096 =
    // 2. The sum is taken in 64 bits because a size near 4 GiB would wrap in 32. As the size is
    // not 0 here, `needed` is at least 1, and needed - 1 is the index of the last cluster.
    const std::uint32_t needed = static_cast<std::uint32_t>(
        (std::uint64_t{found.size} + cluster_bytes_ - 1) / cluster_bytes_);
    const ChainResult chain = claim_chain(found.first_cluster, entry_path, nullptr, needed - 1);
    if (!chain.sound) return;
    // Must come before the last cluster is used, as at_index is 0 for a chain that is too short.
    if (chain.count != needed) {
      problem(entry_path, "its chain holds " + number(chain.count) +
                              (chain.count == 1 ? " cluster" : " clusters") + ", its size of " +
                              number(found.size) + " bytes needs " + number(needed));
      return;
    }
    // The sector holding the file's last byte. With 4096-byte clusters and 512-byte sectors, 5000
    // bytes need two clusters; 4999 % 4096 = 903, and 903 / 512 = 1, so it is the second sector of
    // the last cluster.
    const std::uint32_t last_sector = cluster_to_sector(volume_, chain.at_index) +
                                      ((found.size - 1u) % cluster_bytes_) / SectorSize;
    if (last_sector >= stored_sectors_) {
      problem(entry_path, "its data reaches sector " + number(last_sector) +
                              ", past the end of the image (" + number(stored_sectors_) +
                              " sectors)");
      return;
    }
    found.sound = true;
  }

  void check_boot_sector() {
    if (load_window(volume_, volume_.volume_start) != Ok) {
      problem(Place{}, "the boot sector could not be read");
      return;
    }
    // A copy, because the FAT and backup sector reads below replace the window.
    const std::array<std::uint8_t, SectorSize> boot_sector = volume_.window;
    walk_.declared_sectors = boot::total_sectors(boot_sector.data());
    // Only an image longer than declared is reported here. For a shorter one, the folders and
    // files that reach past its end are reported during the walk.
    if (stored_sectors_ - volume_.volume_start > walk_.declared_sectors) {
      problem(Place{}, "the image holds " + number(stored_sectors_ - volume_.volume_start) +
                        " sectors of the volume, more than the " +
                        number(walk_.declared_sectors) + " its boot sector declares");
    }
    const std::uint8_t media = boot::Media.load(boot_sector.data());
    const std::uint32_t first_entry = read_fat_entry(volume_, 0);
    // The low byte of the FAT's first entry repeats the media byte: with media 0xF8, a FAT16 entry
    // of 0xFFF8 matches.
    if (first_entry != ClusterDiskError && (first_entry & 0xFF) != media) {
      problem(Place{}, "the FAT's first entry " + hex(first_entry) + " does not carry the media byte " +
                        hex(media));
    }
    if (volume_.fat_kind == Fat32) {
      const std::uint32_t backup = boot::BackupBootSector.load(boot_sector.data());
      // 0 means that no backup is named. The load must come before the comparison, since it puts
      // the backup into the window; a backup that cannot be read is passed over without a report.
      if (backup != 0 && load_window(volume_, volume_.volume_start + backup) == Ok &&
          volume_.window != boot_sector) {
        problem(Place{}, "the backup boot sector (sector " + number(backup) +
                          ") differs from the boot sector");
      }
    }
    // The label's offset depends on the FAT kind. It is kept until the end because the root's
    // label entry is known only after the walk.
    boot_label_ = {};
    std::memcpy(boot_label_.data(), boot::label(volume_.fat_kind == Fat32).at(boot_sector.data()),
                boot_label_.size());
  }

  // The FAT as a whole: every used cluster belongs to a chain, and the FAT32 information sector
  // counts the free ones right. Also the boot sector's label against the label entry.
  void check_allocation() {
    std::uint32_t lost = 0;
    std::uint32_t first_lost = 0;
    std::uint32_t free = 0;
    for (std::uint32_t cluster = 2; cluster < volume_.fat_entry_count; ++cluster) {
      const std::uint32_t entry = read_fat_entry(volume_, cluster);
      if (entry == ClusterDiskError) {
        problem(Place{}, "the FAT could not be read at cluster " + number(cluster));
        // Without the whole FAT the counts would be partial, so free_clusters is not set and the
        // label is not compared either.
        return;
      }
      // The FAT decides what is free: a cluster that a chain ran into although its entry is 0
      // counts as free here, not as lost.
      if (entry == 0) {
        ++free;
      } else if (owners_[cluster] == 0) {
        if (lost++ == 0) first_lost = cluster;
      }
    }
    walk_.free_clusters = free;
    if (lost != 0) {
      problem(Place{}, number(lost) + " cluster" + (lost == 1 ? " is" : "s are") +
                        " marked used but belong" + (lost == 1 ? "s" : "") + " to no file or folder (the first is cluster " +
                        number(first_lost) + ")");
    }
    // 0xFFFFFFFF means that the free count is unknown, so there is nothing to compare. A wrong
    // count is a warning rather than a problem and does not use up the problem limits.
    if (volume_.fat_kind == Fat32 && volume_.free_clusters != 0xFFFFFFFF &&
        volume_.free_clusters != free) {
      walk_.warnings.push_back({u"/", "the information sector counts " +
                                          number(volume_.free_clusters) +
                                          " free clusters, the FAT has " + number(free)});
    }
    // A volume without a label entry is expected to carry the standard no-label text in its boot
    // sector. All 11 bytes are compared, padding included.
    const std::array<std::uint8_t, 11> expected_label = [&] {
      std::array<std::uint8_t, 11> label{};
      std::memcpy(label.data(), walk_.has_label ? walk_.label.data() : NoLabelText, label.size());
      return label;
    }();
    if (boot_label_ != expected_label) {
      problem(Place{}, "the boot sector's label " + quoted_text(short_name_shown(boot_label_.data(), 0)) +
                        " differs from the volume's label " +
                        quoted_text(short_name_shown(expected_label.data(), 0)));
    }
  }

  FatVolume& volume_;
  VolumeWalk& walk_;
  std::uint32_t stored_sectors_;
  std::uint32_t cluster_bytes_;
  std::vector<std::uint32_t> owners_;  // per cluster: 0, or 1 + the index of its owner's place
  // Never shrinks, so the owner numbers in owners_ stay valid for the whole walk.
  std::vector<Place> owner_places_;
  std::vector<std::size_t> path_units_{1};  // per folder of the walk: its path's length ("/")
  std::size_t kept_units_ = 0;  // of the problems kept
  std::vector<Pending> pending_;
  std::array<std::uint8_t, 11> boot_label_{};
};

}  // namespace

bool WalkEntry::is_directory() const { return (attributes & AttrDirectory) != 0; }

// Joins surrogate pairs before encoding: D83D DE00 becomes the one character U+1F600, and the
// index steps over the second half. A half without its partner becomes U+FFFD, so the output stays
// valid UTF-8.
std::string walk_path_text(const std::u16string& text) {
  std::string utf8;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = text[i];
    if (is_high_surrogate(code) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      code = surrogate_pair_code(code, text[++i]);
    } else if (is_surrogate(code)) {
      code = 0xFFFD;  // half a pair
    }
    append_utf8(utf8, code);
  }
  return utf8;
}

// Collects the names from the entry up to the root, then joins them in reverse. An empty name
// gives the folder's own path, and the root gives "/". A directory index out of range is treated
// as the root.
std::u16string walk_path(const VolumeWalk& walk, std::size_t directory,
                         const std::u16string& name) {
  std::vector<const std::u16string*> names;
  if (!name.empty()) names.push_back(&name);
  // A folder's parent always comes before it, so this ends at the root.
  while (directory != 0 && directory < walk.directories.size()) {
    names.push_back(&walk.directories[directory].name);
    const std::size_t parent = walk.directories[directory].parent;
    // A parent that is not below its child is replaced by the root, so the index falls with each
    // pass and the loop ends whatever the list holds.
    directory = parent < directory ? parent : 0;
  }
  if (names.empty()) return u"/";
  std::u16string path;
  for (auto part = names.rbegin(); part != names.rend(); ++part) {
    path += u'/';
    path += **part;
  }
  return path;
}

std::vector<std::string> walk_problem_lines(const VolumeWalk& walk) {
  std::vector<std::string> lines;
  // One more than the problems, for the closing line that counts those not kept.
  lines.reserve(walk.problems.size() + 1);
  for (const WalkProblem& found : walk.problems) {
    lines.push_back(walk_path_text(found.path) + ": " + found.text);
  }
  if (walk.problems_not_kept != 0) {
    lines.push_back("... and " + number(walk.problems_not_kept) + " more problem" +
                    (walk.problems_not_kept == 1 ? "" : "s"));
  }
  return lines;
}

// Has no closing count, because warnings are kept without a limit.
std::vector<std::string> walk_warning_lines(const VolumeWalk& walk) {
  std::vector<std::string> lines;
  for (const WalkProblem& found : walk.warnings) {
    lines.push_back(walk_path_text(found.path) + ": " + found.text);
  }
  return lines;
}

// A failed mount is reported through `result` alone. An image that is too short returns with
// `result` Ok and one problem, so a caller has to look at both.
VolumeWalk walk_volume(FatVolume& volume, std::uint32_t stored_sectors) {
  VolumeWalk walk;
  const char* path = "0:";
  walk.result = locate_volume(volume, path);
  if (walk.result != Ok) return walk;
  // Everything the formatter writes before the data area lies in the image, or the image was cut
  // short. It also bounds the walk's own memory by the image's length.
  if (stored_sectors < volume.data_start) {
    walk.problems.push_back({u"/", "the image holds " + number(stored_sectors) +
                                       " sectors, fewer than its FAT and root directory take (" +
                                       number(volume.data_start) + ")"});
    return walk;
  }
  Walker(volume, walk, stored_sectors).run();
  return walk;
}

}  // namespace dovrel
