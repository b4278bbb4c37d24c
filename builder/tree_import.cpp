#include "builder/tree_import.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "builder/build_summary_text.h"

#include "device/image_device.h"
#include "fat/dir_search.h"
#include "fat/directory.h"
#include "fat/fat_chain.h"
#include "fat/fat_file.h"
#include "fat/long_name.h"
#include "fat/name_buffer.h"
#include "fat/name_parse.h"
#include "platform/folder_listing.h"
#include "platform/host_file.h"
#include "platform/host_names.h"
#include "platform/message_text.h"
#include "platform/unicode_case.h"
#include "platform/visible_text.h"

namespace dovrel {

namespace {

// A host path in a message: quoted, with the bytes that are no UTF-8 and a backslash escaped,
// as every message of the build shows a name.
std::string shown(const std::string& host_path) { return quoted(escaped_host_text(host_path)); }

// Why the engine refused to create an entry, in the user's words.
std::string engine_cause(FsResult result) {
  switch (result) {
    case InvalidName: return "the name is not valid in a FAT volume";
    case Denied: return "no room is left in the directory, or no free short name for it";
    case Exists: return "the volume already holds an entry of that name";
    case NoPath: return "its folder is missing in the volume";
    case DiskError: return "the image file could not be written";
    case InternalError: return "the volume's allocation table is damaged";
    case Ok: case NoFile: case InvalidObject: case InvalidDrive: case NotEnabled:
    case NoFilesystem: case FormatAborted: case InvalidParameter:
      break;
  }
  return std::string("the engine answered ") + fs_result_name(result);
}

// The name the volume compares: what is left after trailing dots and spaces, upper-cased the
// way long names are compared (only the letters of the case pairs; others compare exactly). Two
// host entries with the same key would land on one entry.
std::u16string volume_name_key(const std::u16string& name) {
  std::size_t length = name.size();
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  std::u16string key;
  key.reserve(length);
  for (std::size_t i = 0; i < length; ++i) key += static_cast<char16_t>(long_name_upper(name[i]));
  return key;
}

// A host name the volume cannot hold as it is (`name` as UTF-16, or why it has no such form);
// empty when it can.
std::string name_problem(const HostNameUnits& name) {
  if (!name.problem.empty()) return name.problem;
  for (const char16_t unit : name.units) {
    // Units below 0x20 end an engine path, "\\" and "/" separate segments and ":" ends a drive
    // prefix ("0:foo" would become "foo"): each would silently store another name or place the
    // entry elsewhere. The engine refuses the others without saying which one it met.
    const bool control = unit < 0x20 || unit == 0x7F;
    if (control || unit == u'\\' || unit == u'/' || is_refused_in_name(unit)) {
      const std::string character = visible_text(std::string(1, static_cast<char>(unit)));
      return "its name holds " +
             (control ? "the control character " + character : quoted(character)) +
             ", which a FAT volume can not hold";
    }
  }
  if (!name.units.empty() && (name.units.back() == '.' || name.units.back() == ' ')) {
    return "its name ends in a dot or a space, which a FAT volume drops";
  }
  if (name.units.size() > MaxNameUnits) {
    return "its name is " + std::to_string(name.units.size()) +
           " UTF-16 units long; a FAT long name holds at most " + std::to_string(MaxNameUnits);
  }
  return {};
}

// Whether the volume folder `folder` ("" for the root, else its path without a trailing "\\")
// is full for a name of `units` UTF-16 units: it reaches as far as a folder may (the fixed root
// of FAT12/16, or the engine's 65,536 entries) and has fewer free entries than the name could
// take. Walks the folder once, bounded by that limit.
bool folder_full(FatVolume& volume, const std::u16string& folder, std::size_t units) {
  DirCursor cursor;
  cursor.volume = &volume;
  if (!folder.empty()) {
    PathEntry entry;
    if (look_up_path(volume, folder.c_str(), entry) != Ok) return false;
    if (load_window(volume, entry.sector) != Ok) return false;
    cursor.start_cluster = entry_cluster(volume, volume.window.data() + entry.offset);
  }
  if (dir_seek(cursor, 0) != Ok) return false;
  const bool fixed_root = cursor.cluster == 0;
  std::uint64_t free_entries = 0;
  for (;;) {
    if (load_window(volume, cursor.sector) != Ok) return false;
    if (cursor.entry[0] == EntryEnd || cursor.entry[0] == EntryDeleted) ++free_entries;
    const std::uint32_t offset = cursor.offset;
    const FsResult next = dir_next(cursor, false);
    if (next == NoFile) {
      const bool at_limit = fixed_root || offset + DirEntrySize >= MaxDirBytes;
      return at_limit && free_entries < 1 + (units + LongNameUnitsPerEntry - 1) / LongNameUnitsPerEntry;
    }
    if (next != Ok) return false;
  }
}

// Why the engine refused to create `volume_path` (a folder when `folder` is set). A refusal for
// room names what is missing: room in the folder, which only a full one lacks (a full fixed root
// of FAT12/16 is a limit of its own, unlike any sub-folder's), or a free cluster for the folder
// to grow or for the new folder itself.
std::string create_cause(FatVolume& volume, const std::u16string& volume_path, FsResult result,
                         bool folder = false) {
  if (result != Denied) return engine_cause(result);
  const std::size_t cut = volume_path.rfind(u'\\');
  const std::u16string parent = cut == std::u16string::npos ? u"" : volume_path.substr(0, cut);
  const std::size_t name_units = volume_path.size() - (cut == std::u16string::npos ? 0 : cut + 1);
  if (folder_full(volume, parent, name_units)) {
    if (parent.empty() && volume.fat_kind != Fat32) {
      return "no room is left in the root folder, which holds 512 entries on a FAT12/16 volume "
             "(a long name takes more than one; a sub-folder has no such limit)";
    }
    return "no room is left in the directory, which holds at most 65,536 entries (a long name "
           "takes more than one)";
  }
  std::uint32_t free_clusters = 0;
  if (count_free_clusters(volume, free_clusters) == Ok) {
    // A new folder takes a cluster of its own first, given back when its parent could not grow.
    if (folder && free_clusters == 0) {
      return "Not enuough Free Space: the volume has no free cluster left for the new folder";
    }
    if (free_clusters <= (folder ? 1u : 0u)) {
      return "Not enuough Free Space: the volume has no free cluster left for its folder to grow";
    }
  }
  return "no free short name (8.3 alias) is left for it in its folder";
}

bool fail(TreeImporter& importer, BuildError kind, std::string text) {
  importer.error_kind = kind;
  importer.error_text = std::move(text);
  return false;
}

// The kind of cause behind an engine refusal, as `engine_cause` words it.
BuildError engine_kind(FsResult result) {
  switch (result) {
    case InvalidName: case Exists: return BuildError::NameRefused;
    case Denied: return BuildError::NoSpace;
    case DiskError: return BuildError::OutputUnwritable;
    // The engine found no folder that the walk itself made.
    case NoPath: return BuildError::SourceUnreadable;
    case InternalError: case Ok: case NoFile: case InvalidObject: case InvalidDrive:
    case NotEnabled: case NoFilesystem: case FormatAborted: case InvalidParameter:
      break;
  }
  return BuildError::Internal;
}

// A held-back write that failed only when a later one pushed it out lost the bytes of the file
// it carried, or the volume's FAT and directory sectors: that file, or the output, is named, not
// the entry being written when the failure showed. None when no such write failed.
std::optional<std::string> held_back_failure(const ImageDevice* held) {
  if (!held || !held->writes.lost()) return std::nullopt;
  const ImageDevice& device = *held;
  const LostWrite& lost = *device.writes.lost();
  if (lost.source.empty()) {
    return "can not write " + quoted(device.store->name()) +
           ": FAT or directory sectors of the volume could not be written";
  }
  return "can not write " + shown(lost.source) + " into the volume: " +
         engine_cause(DiskError);
}

// An engine operation failed: `text` says so, unless a held-back write that failed only now is
// the cause, which is named instead.
bool fail_engine(TreeImporter& importer, FsResult result, std::string text) {
  if (auto blamed = held_back_failure(importer.device)) {
    return fail(importer, BuildError::OutputUnwritable, std::move(*blamed));
  }
  return fail(importer, engine_kind(result), std::move(text));
}

// A write the engine refused while `host_path` was being copied.
bool fail_to_write(TreeImporter& importer, const std::string& host_path, FsResult result) {
  return fail_engine(importer, result,
                     "can not write " + shown(host_path) + " into the volume: " +
                         engine_cause(result));
}

// The file whose bytes the device's writes carry, for as long as it is being copied.
struct WriteSourceScope {
  WriteSourceScope(ImageDevice* device, const std::string& host_path) : device_(device) {
    if (device_) set_write_source(*device_, host_path);
  }
  ~WriteSourceScope() {
    if (device_) set_write_source(*device_, {});
  }
  WriteSourceScope(const WriteSourceScope&) = delete;
  WriteSourceScope& operator=(const WriteSourceScope&) = delete;

 private:
  ImageDevice* device_;
};

// Asked between entries and pieces: a stop leaves the import as a failure without a text.
bool stop_asked(TreeImporter& importer) {
  if (importer.progress && importer.progress->stop_requested()) importer.stopped = true;
  return importer.stopped;
}

// Whether the entry is left out of the build: an excluded name is never looked at further. A
// stop asked while thousands of patterns are tried ends the matching at once (the entry kept).
bool is_excluded(const ExcludePatterns* excludes, const std::string& relative_folder,
                 const HostFolderEntry& entry, BuildProgress* progress) {
  return excludes && !entry.is_dot &&
         excludes->excludes(relative_folder + entry.name, entry.kind == HostEntryKind::Folder,
                            [progress] { return progress && progress->stop_requested(); });
}

// Adds the clusters that `bytes` take at each cluster size (at least one for a folder).
void add_clusters(TreePlan& plan, std::uint64_t bytes, bool folder) {
  for (std::size_t k = 0; k < ClusterSizeCount; ++k) {
    const std::uint64_t cluster = std::uint64_t{512} << k;
    plan.clusters[k] += std::max<std::uint64_t>(folder ? 1 : 0, (bytes + cluster - 1) / cluster);
  }
}

void note_name_problem(TreePlan& plan, std::string text) {
  if (plan.name_problems.size() < MaxReportedNames) {
    plan.name_problems.push_back(std::move(text));
  } else {
    ++plan.more_name_problems;
  }
}

// What the walk of a plan carries from folder to folder.
struct PlanWalk {
  BuildProgress* progress;
  TreePlan& plan;
  const ExcludePatterns* excludes;
  // Folders a link must not lead the walk into: one that holds the source or the output's
  // folder would take it through the whole host. The import stops there with an error.
  std::string source_root;
  std::string output_folder;
  std::set<std::pair<unsigned long long, unsigned long long>> open_folders{};
  std::string relative_folder{};
};

// One folder of the plan: its names checked as the import checks them, in the same order, so
// that the first problem found is the one the import would have stopped at.
bool plan_folder(PlanWalk& walk, const std::string& host_folder, bool root) {
  BuildProgress* const progress = walk.progress;
  TreePlan& plan = walk.plan;
  const ExcludePatterns* const excludes = walk.excludes;
  std::string& relative_folder = walk.relative_folder;
  auto& open_folders = walk.open_folders;
  std::pair<unsigned long long, unsigned long long> identity;
  const bool known = host_folder_identity(host_folder, identity.first, identity.second);
  if (known && !open_folders.insert(identity).second) return true;  // a link back into the walk
  std::vector<HostFolderEntry> entries = list_host_folder(host_folder).entries;
  std::erase_if(entries, [&](const HostFolderEntry& entry) {
    return entry.is_dot || is_excluded(excludes, relative_folder, entry, progress);
  });
  std::vector<HostNameUnits> names(entries.size());
  // Entries named in a pair already: "a." beside "a" is one problem, not two.
  std::vector<bool> paired(entries.size());
  {
    std::map<std::u16string, std::size_t> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      names[i] = host_name_units(entries[i].name);
      if (!names[i].problem.empty()) continue;
      const auto [place, fresh] = seen.emplace(volume_name_key(names[i].units), i);
      if (!fresh) {
        paired[place->second] = paired[i] = true;
        note_name_problem(plan, shown(entries[place->second].full_path) + " and " +
                                    shown(entries[i].full_path) +
                                    " have names that a FAT volume can not tell apart");
      }
    }
  }
  bool going_on = true;
  std::uint64_t entry_count = 0;
  for (std::size_t i = 0; i < entries.size() && going_on; ++i) {
    const HostFolderEntry& entry = entries[i];
    if (progress && progress->stop_requested()) {
      going_on = false;
      break;
    }
    if (const std::string problem = name_problem(names[i]); !problem.empty() && !paired[i]) {
      note_name_problem(plan, "can not store " + shown(entry.full_path) + ": " + problem);
    }
    entry_count += entries_for_name(names[i].units);
    if (entry.kind == HostEntryKind::File) {
      ++plan.totals.files;
      const std::uint64_t length = host_file_length(entry.full_path).value_or(0);
      plan.totals.bytes += length;
      if ((length >> 32) != 0) plan.file_of_4_gib = true;
      add_clusters(plan, length, false);
    } else if (entry.kind == HostEntryKind::Folder) {
      ++plan.totals.folders;
      if (host_folder_within(walk.source_root, entry.full_path) ||
          (!walk.output_folder.empty() && host_folder_within(walk.output_folder, entry.full_path))) {
        continue;
      }
      const std::size_t relative_length = relative_folder.size();
      relative_folder += entry.name + "/";
      going_on = plan_folder(walk, entry.full_path, false);
      relative_folder.resize(relative_length);
    }
  }
  // A sub-folder holds "." and ".." besides its entries; the root holds the label.
  if (root) {
    plan.root_entries = entry_count + 1;
  } else {
    add_clusters(plan, (entry_count + 2) * DirEntrySize, true);
  }
  if (known) open_folders.erase(identity);
  return going_on;
}

// A host entry already copied into the volume folder being filled.
struct PlacedEntry {
  std::string host_path;
  std::u16string volume_path;
};

// The volume starts empty, so an entry that exists already under this name can only come from an
// earlier host entry of the same folder whose name the volume takes for the same one (a name
// equal to another's numbered alias, "é.txt" beside "E.TXT"). Creating it would empty that
// file or merge the folders; the text names both host entries.
std::string clash_with_earlier(FatVolume& volume, const std::string& host_path,
                               const std::u16string& volume_path,
                               const std::vector<PlacedEntry>& placed) {
  PathEntry existing;
  if (look_up_path(volume, volume_path.c_str(), existing) != Ok) return {};
  for (const PlacedEntry& earlier : placed) {
    PathEntry other;
    if (look_up_path(volume, earlier.volume_path.c_str(), other) == Ok && other.sector == existing.sector &&
        other.offset == existing.offset) {
      return shown(earlier.host_path) + " and " + shown(host_path) +
             " have names that a FAT volume can not tell apart";
    }
  }
  return "can not create " + shown(host_path) + ": " + engine_cause(Exists);
}

// While a folder is filled, the short names its 8.3 host names own are kept from the other names
// of the folder (as their own short name or a numbered alias): "longfilename.txt" takes
// LONGFI~2.TXT beside a real "LONGFI~1.TXT", whichever the listing gives first.
class ReservedShortNames {
 public:
  ReservedShortNames(FatVolume& volume, const std::vector<HostNameUnits>& names)
      : volume_(volume), previous_(volume.reserved_short_names) {
    for (const HostNameUnits& name : names) {
      if (!name.problem.empty()) continue;
      if (const auto owned = owned_short_name(name.units)) names_.insert(*owned);
    }
    volume_.reserved_short_names = &names_;
  }
  ~ReservedShortNames() { volume_.reserved_short_names = previous_; }
  ReservedShortNames(const ReservedShortNames&) = delete;
  ReservedShortNames& operator=(const ReservedShortNames&) = delete;

 private:
  FatVolume& volume_;
  ShortNameSet names_;
  const ShortNameSet* previous_;
};

// A folder entry (a link, as no plain folder inside the source can do that) that leads to a folder
// holding the source or the output: walking it would copy the output's folder, the image being
// built or the source into itself. Empty when it leads to neither.
std::string link_reaching_build(const TreeImporter& importer, const std::string& entry_path) {
  std::vector<std::string> held;
  if (!importer.output_folder.empty() &&
      host_folder_within(importer.output_folder, entry_path)) {
    held.push_back("the output file's folder " + shown(importer.output_folder));
  }
  if (!importer.source_root.empty() && host_folder_within(importer.source_root, entry_path)) {
    held.push_back("the source folder");
  }
  if (held.empty()) return {};
  const std::string target = follow_host_links(entry_path).value_or(entry_path);
  std::string text = shown(entry_path) + " is a link to " + shown(target) + ", which holds " +
                     held.front();
  if (held.size() > 1) text += " and " + held.back();
  return text;
}

struct FolderGuard {
  TreeImporter& importer;
  std::pair<unsigned long long, unsigned long long> identity;
  bool held = false;
  ~FolderGuard() {
    if (held) importer.open_folders.erase(identity);
  }
};

// The importer's copy buffer, at least `bytes` long: kept from one file to the next and grown
// only for a larger one, so that a tree of many small files costs no allocation per file.
std::uint8_t* copy_buffer(TreeImporter& importer, std::size_t bytes) {
  if (importer.copy_buffer_bytes < bytes) {
    importer.copy_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    importer.copy_buffer_bytes = bytes;
  }
  return importer.copy_buffer.get();
}

// What follows "Not enuough Free Space": the file that did not fit, its size (what it gave so
// far, for a file read to its end), the room that was left for it and, from the build's plan,
// the target size that holds the whole tree.
std::string no_space_details(const TreeImporter& importer, const std::string& host_path,
                             std::uint64_t size, bool at_least, std::uint64_t free_bytes) {
  std::string text = ": " + shown(host_path) + " (" + (at_least ? "at least " : "") +
                     grouped_number(size) + " bytes) does not fit in the " +
                     grouped_number(free_bytes) + " bytes left free in the volume";
  if (!importer.space_hint.empty()) text += "; " + importer.space_hint;
  return text;
}

}  // namespace

bool import_tree(TreeImporter& importer, const std::string& host_folder,
                 const std::u16string& volume_folder) {
  FolderGuard guard{importer, {}};
  if (host_folder_identity(host_folder, guard.identity.first, guard.identity.second)) {
    guard.held = importer.open_folders.insert(guard.identity).second;
  }

  const HostFolderListing listing = list_host_folder(host_folder);
  if (!listing.ok) {
    return fail(importer, BuildError::SourceUnreadable,
                "can not read folder " + shown(host_folder) + ": " + listing.error);
  }

  // Excluded entries are dropped before any check: their names are never looked at.
  std::vector<HostFolderEntry> kept;
  if (importer.excludes) {
    for (const HostFolderEntry& entry : listing.entries) {
      if (stop_asked(importer)) return false;
      if (is_excluded(importer.excludes, importer.relative_folder, entry, importer.progress)) {
        ++importer.excluded;
      } else {
        kept.push_back(entry);
      }
    }
  }
  const std::vector<HostFolderEntry>& entries = importer.excludes ? kept : listing.entries;
  // Names that the volume cannot tell apart would make one entry out of two host entries.
  std::vector<HostNameUnits> names(entries.size());
  std::map<std::u16string, const HostFolderEntry*> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].is_dot) continue;
    names[i] = host_name_units(entries[i].name);
    // Names the volume would refuse still take part: "a." lands on "a" as surely as "A" does.
    if (!names[i].problem.empty()) continue;  // reported in order below
    const auto [place, fresh] = seen.emplace(volume_name_key(names[i].units), &entries[i]);
    if (!fresh) {
      return fail(importer, BuildError::NameRefused, shown(place->second->full_path) + " and " +
                                shown(entries[i].full_path) +
                                " have names that a FAT volume can not tell apart");
    }
  }

  const ReservedShortNames reserved(*importer.volume, names);
  std::vector<PlacedEntry> placed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HostFolderEntry& entry = entries[i];
    if (entry.is_dot) continue;
    if (stop_asked(importer)) return false;
    if (const std::string problem = name_problem(names[i]); !problem.empty()) {
      return fail(importer, BuildError::NameRefused,
                  "can not store " + shown(entry.full_path) + ": " + problem);
    }
    if (entry.kind == HostEntryKind::Other) {
      return fail(importer, BuildError::SourceUnreadable,
                  "can not open " + shown(entry.full_path) + ": " + entry.problem);
    }
    const std::u16string volume_path = volume_folder + names[i].units;
    if (std::string clash = clash_with_earlier(*importer.volume, entry.full_path, volume_path, placed);
        !clash.empty()) {
      return fail(importer, BuildError::NameRefused, std::move(clash));
    }
    placed.push_back({entry.full_path, volume_path});
    if (entry.kind == HostEntryKind::File) {
      if (!import_file(importer, entry.full_path, volume_path)) return false;
      continue;
    }

    // A folder. A link back into the walk would never end.
    std::pair<unsigned long long, unsigned long long> identity;
    if (host_folder_identity(entry.full_path, identity.first, identity.second) &&
        importer.open_folders.count(identity) != 0) {
      return fail(importer, BuildError::SourceUnreadable, shown(entry.full_path) +
                                " is a link that leads back into a folder being copied");
    }
    if (std::string reach = link_reaching_build(importer, entry.full_path); !reach.empty()) {
      return fail(importer, BuildError::SourceUnreadable, std::move(reach));
    }
    // No entry of this name exists (the clash check looked it up), so the folder is made at once:
    // asking first whether it exists as a directory would only search the parent again.
    const FsResult result = make_directory(*importer.volume, volume_path.c_str());
    if (result != Ok) {
      return fail_engine(importer, result,
                         "can not create folder " + shown(entry.full_path) + ": " +
                             create_cause(*importer.volume, volume_path, result, true));
    }
    ++importer.folders;
    const std::size_t relative_length = importer.relative_folder.size();
    importer.relative_folder += entry.name + "/";
    if (!import_tree(importer, entry.full_path, volume_path + u"\\")) return false;
    importer.relative_folder.resize(relative_length);
  }
  return true;
}

bool import_file(TreeImporter& importer, const std::string& host_path,
                 const std::u16string& volume_path) {
  HostFile source;
  std::string cause;
  if (!source.open(host_path, HostFile::Mode::Read, &cause)) {
    // The build holds its own files: a link to one of them (a hard link of the older output, say)
    // is no file another program has open.
    std::pair<unsigned long long, unsigned long long> identity;
    if (!importer.held_files.empty() &&
        host_folder_identity(host_path, identity.first, identity.second)) {
      for (const TreeImporter::HeldFile& held : importer.held_files) {
        if (held.identity == identity) {
          return fail(importer, BuildError::SourceUnreadable,
                      shown(host_path) + " is a link to " + held.text);
        }
      }
    }
    return fail(importer, BuildError::SourceUnreadable,
                "can not open " + shown(host_path) + ": " + cause);
  }
  try {
    const std::uint64_t length = source.length_at_open();

    std::uint32_t free_clusters = 0;
    FatVolume& volume = *importer.volume;
    const FsResult counted = count_free_clusters(volume, free_clusters);
    if (counted != Ok) {
      return fail(importer, engine_kind(counted),
                  "can not copy " + shown(host_path) + ": the volume's free space " +
                      "could not be counted (" + engine_cause(counted) + ")");
    }
    const std::uint64_t free_bytes =
        static_cast<std::uint64_t>(volume.cluster_sectors) * free_clusters * 512u;
    // A FAT entry holds the size in 32 bits, whatever room the volume has.
    if ((length >> 32) != 0) {
      return fail(importer, BuildError::NoSpace, "can not copy " + shown(host_path) +
                                ": a FAT volume holds no file of 4 GiB or more");
    }
    if (length > free_bytes) {
      return fail(importer, BuildError::NoSpace,
                  "Not enuough Free Space" + no_space_details(importer, host_path, length, false,
                                                              free_bytes));
    }

    FatFile file;
    const FsResult created = create_file(volume, file, volume_path.c_str());
    if (created != Ok) {
      return fail_engine(importer, created, "can not create " + shown(host_path) + ": " +
                                       create_cause(*importer.volume, volume_path, created));
    }
    const WriteSourceScope writing(importer.device, host_path);

    // At least one piece of this file and one byte more, and not zeroed: each piece is read
    // into it first. The last piece asks for one byte beyond the length taken at the open, so a
    // file that grew meanwhile is caught without another read; it would otherwise be cut without
    // a word.
    const std::size_t buffer_bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(CopyPieceBytes, length)) + 1;
    std::uint8_t* buffer = copy_buffer(importer, buffer_bytes);
    std::uint64_t position = 0;
    bool grew = false;
    // Puts one piece into the volume; false, with the import failed, when it did not go in whole.
    const auto put = [&](std::uint32_t piece, bool size_known) {
      std::uint32_t written = 0;
      const FsResult wrote = write_file(file, buffer, piece, written);
      if (wrote != Ok) return fail_to_write(importer, host_path, wrote);
      if (written != piece) {
        // The room its bytes had is what went in: its entry may have taken a cluster first.
        return fail(importer, BuildError::NoSpace,
                    "can not write " + shown(host_path) + " into the volume: Not enuough Free Space" +
                        no_space_details(importer, host_path,
                                         size_known ? length : position + piece, !size_known,
                                         position + written));
      }
      position += piece;
      importer.bytes += piece;
      if (importer.progress) importer.progress->advanced(importer.bytes, host_path);
      return true;
    };
    if (importer.progress) importer.progress->advanced(importer.bytes, host_path);
    do {
      if (stop_asked(importer)) return false;
      const auto piece = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(CopyPieceBytes, length - position));
      const bool last = position + piece == length;
      const std::size_t got = last ? source.read_past(position, buffer, piece, piece + 1u)
                                   : source.read_at(position, buffer, piece);
      if (got < piece) {
        return fail(importer, BuildError::SourceUnreadable, "can not read " + shown(host_path) +
                                  ": file changed as we read it (it ended before the " +
                                  std::to_string(length) + " bytes it had when it was opened)");
      }
      grew = got > piece;
      if (piece == 0) break;
      if (!put(piece, true)) return false;
    } while (position < length);
    if (grew && length == 0) {
      // A file that claims no length but holds bytes (a kernel file such as /proc/self/status)
      // is read to its end: what it holds is its size, and its clusters are taken as its pieces
      // go in. One that never ends fills the volume or reaches 4 GiB and is refused as any other.
      buffer = copy_buffer(importer, CopyPieceBytes);
      for (;;) {
        if (stop_asked(importer)) return false;
        const std::size_t got = source.read_at(position, buffer, CopyPieceBytes);
        if (got == 0) break;
        if (((position + got) >> 32) != 0) {
          return fail(importer, BuildError::NoSpace,
                      "can not copy " + shown(host_path) +
                          ": a FAT volume holds no file of 4 GiB or more (it gave more than "
                          "that, though its length was 0 when it was opened)");
        }
        if (!put(static_cast<std::uint32_t>(got), false)) return false;
        if (got < CopyPieceBytes) break;
      }
      grew = false;
    }
    if (grew) {
      return fail(importer, BuildError::SourceUnreadable, "can not read " + shown(host_path) +
                                ": file changed as we read it (it holds more than the " +
                                std::to_string(length) + " bytes it had when it was opened)");
    }
    const FsResult closed = close_file(file);
    if (closed != Ok) return fail_to_write(importer, host_path, closed);
    if (file.volume && file.volume->fat_kind != NotMounted &&
        file.volume->mount_id == file.mount_id) {
      file.volume = nullptr;
    }
    source.close();
    ++importer.files;
  } catch (const HostFileError& failure) {
    // A failed read of the image itself is no fault of this file: it ends the build as any
    // host error of the image does.
    if (failure.path() != source.path()) throw;
    return fail(importer, BuildError::SourceUnreadable,
                "can not read " + shown(host_path) + ": " + failure.description());
  }
  return true;
}

namespace {

// A volume path in code page 437, as the engine's own paths are spelt, in UTF-16.
std::u16string oem_path_units(const std::string& oem_path) {
  std::u16string units;
  units.reserve(oem_path.size());
  for (const char byte : oem_path) units += static_cast<char16_t>(path_unit(byte));
  return units;
}

}  // namespace

bool import_tree(TreeImporter& importer, const std::string& host_folder,
                 const std::string& volume_folder) {
  return import_tree(importer, host_folder, oem_path_units(volume_folder));
}

bool import_file(TreeImporter& importer, const std::string& host_path,
                 const std::string& volume_path) {
  return import_file(importer, host_path, oem_path_units(volume_path));
}

bool plan_tree(const std::string& host_folder, BuildProgress* progress, TreePlan& plan,
               const ExcludePatterns* excludes, const std::string& output_folder) {
  PlanWalk walk{progress, plan, excludes, host_folder, output_folder};
  return plan_folder(walk, host_folder, true);
}

std::string name_problems_text(const TreePlan& plan) {
  if (plan.name_problems.empty()) return {};
  if (plan.name_problems.size() == 1 && plan.more_name_problems == 0) return plan.name_problems[0];
  // One problem a line: a control character of a name is written out, so that only these
  // breaks end a line.
  std::string text;
  for (const std::string& problem : plan.name_problems) {
    if (!text.empty()) text += '\n';
    text += visible_text(problem);
  }
  if (plan.more_name_problems != 0) {
    text += "\n... and " + grouped_number(plan.more_name_problems) + " more";
  }
  return text;
}

bool count_tree(const std::string& host_folder, BuildProgress* progress, BuildTotals& totals,
                const ExcludePatterns* excludes) {
  TreePlan plan;
  const bool done = plan_tree(host_folder, progress, plan, excludes);
  totals = plan.totals;
  return done;
}

}  // namespace dovrel
