#include "app/tree_import.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "device/image_device.h"
#include "fat/codepage/code_page_437.h"
#include "fat/dir_search.h"
#include "fat/directory.h"
#include "fat/fat_chain.h"
#include "fat/fat_file.h"
#include "fat/name_buffer.h"
#include "fat/name_parse.h"
#include "platform/folder_listing.h"
#include "platform/host_file.h"
#include "platform/host_names.h"
#include "platform/message_text.h"
#include "platform/visible_text.h"

namespace dovrel {

namespace {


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
  for (std::size_t i = 0; i < length; ++i) key += static_cast<char16_t>(unicode_upper(name[i]));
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

// Why the engine refused to create `volume_path`. A full fixed root folder (FAT12/16) is a limit
// of its own, unlike any sub-folder's.
std::string create_cause(const FatVolume& volume, const std::u16string& volume_path,
                         FsResult result) {
  if (result == Denied && volume_path.find(u'\\') == std::u16string::npos &&
      volume.fat_kind != Fat32) {
    return "no room is left in the root folder, which holds 512 entries on a FAT12/16 volume "
           "(a long name takes more than one; a sub-folder has no such limit), or no free short "
           "name for it";
  }
  return engine_cause(result);
}

bool fail(TreeImporter& importer, const char* kind, std::string text) {
  importer.error_kind = kind;
  importer.error_text = std::move(text);
  return false;
}

// The kind of cause behind an engine refusal, as `engine_cause` words it.
const char* engine_kind(FsResult result) {
  switch (result) {
    case InvalidName: case Exists: return build_error::NameRefused;
    case Denied: return build_error::NoSpace;
    case DiskError: return build_error::OutputUnwritable;
    // The engine found no folder that the walk itself made.
    case NoPath: return build_error::SourceUnreadable;
    case InternalError: case Ok: case NoFile: case InvalidObject: case InvalidDrive:
    case NotEnabled: case NoFilesystem: case FormatAborted: case InvalidParameter:
      break;
  }
  return build_error::Internal;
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
  return "can not write " + quoted(lost.source) + " into the volume: " +
         engine_cause(DiskError);
}

// An engine operation failed: `text` says so, unless a held-back write that failed only now is
// the cause, which is named instead.
bool fail_engine(TreeImporter& importer, FsResult result, std::string text) {
  if (auto blamed = held_back_failure(importer.device)) {
    return fail(importer, build_error::OutputUnwritable, std::move(*blamed));
  }
  return fail(importer, engine_kind(result), std::move(text));
}

// A write the engine refused while `host_path` was being copied.
bool fail_to_write(TreeImporter& importer, const std::string& host_path, FsResult result) {
  return fail_engine(importer, result,
                     "can not write " + quoted(host_path) + " into the volume: " +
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

bool count_folder(const std::string& host_folder, BuildProgress* progress, BuildTotals& totals,
                  std::set<std::pair<unsigned long long, unsigned long long>>& open_folders,
                  const ExcludePatterns* excludes, const std::string& relative_folder) {
  std::pair<unsigned long long, unsigned long long> identity;
  const bool known = host_folder_identity(host_folder, identity.first, identity.second);
  if (known && !open_folders.insert(identity).second) return true;  // a link back into the walk
  const HostFolderListing listing = list_host_folder(host_folder);
  bool going_on = true;
  for (const HostFolderEntry& entry : listing.entries) {
    if (entry.is_dot || is_excluded(excludes, relative_folder, entry, progress)) continue;
    if (progress && progress->stop_requested()) going_on = false;
    if (!going_on) break;
    if (entry.kind == HostEntryKind::File) {
      ++totals.files;
      totals.bytes += host_file_length(entry.full_path).value_or(0);
    } else if (entry.kind == HostEntryKind::Folder) {
      ++totals.folders;
      going_on = count_folder(entry.full_path, progress, totals, open_folders, excludes,
                              relative_folder + entry.name + "/");
    }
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
      return quoted(earlier.host_path) + " and " + quoted(host_path) +
             " have names that a FAT volume can not tell apart";
    }
  }
  return "can not create " + quoted(host_path) + ": " + engine_cause(Exists);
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
    held.push_back("the output file's folder " + quoted(importer.output_folder));
  }
  if (!importer.source_root.empty() && host_folder_within(importer.source_root, entry_path)) {
    held.push_back("the source folder");
  }
  if (held.empty()) return {};
  const std::string target = follow_host_links(entry_path).value_or(entry_path);
  std::string text = quoted(entry_path) + " is a link to " + quoted(target) + ", which holds " +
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

}  // namespace

bool import_tree(TreeImporter& importer, const std::string& host_folder,
                 const std::u16string& volume_folder) {
  FolderGuard guard{importer, {}};
  if (host_folder_identity(host_folder, guard.identity.first, guard.identity.second)) {
    guard.held = importer.open_folders.insert(guard.identity).second;
  }

  const HostFolderListing listing = list_host_folder(host_folder);
  if (!listing.ok) {
    return fail(importer, build_error::SourceUnreadable,
                "can not read folder " + quoted(host_folder) + ": " + listing.error);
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
      return fail(importer, build_error::NameRefused, quoted(place->second->full_path) + " and " +
                                quoted(entries[i].full_path) +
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
      return fail(importer, build_error::NameRefused,
                  "can not store " + quoted(escaped_host_text(entry.full_path)) + ": " + problem);
    }
    if (entry.kind == HostEntryKind::Other) {
      return fail(importer, build_error::SourceUnreadable,
                  "can not open " + quoted(entry.full_path) + ": " + entry.problem);
    }
    const std::u16string volume_path = volume_folder + names[i].units;
    if (std::string clash = clash_with_earlier(*importer.volume, entry.full_path, volume_path, placed);
        !clash.empty()) {
      return fail(importer, build_error::NameRefused, std::move(clash));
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
      return fail(importer, build_error::SourceUnreadable, quoted(entry.full_path) +
                                " is a link that leads back into a folder being copied");
    }
    if (std::string reach = link_reaching_build(importer, entry.full_path); !reach.empty()) {
      return fail(importer, build_error::SourceUnreadable, std::move(reach));
    }
    // No entry of this name exists (the clash check looked it up), so the folder is made at once:
    // asking first whether it exists as a directory would only search the parent again.
    const FsResult result = make_directory(*importer.volume, volume_path.c_str());
    if (result != Ok) {
      return fail_engine(importer, result,
                         "can not create folder " + quoted(entry.full_path) + ": " +
                             create_cause(*importer.volume, volume_path, result));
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
          return fail(importer, build_error::SourceUnreadable,
                      quoted(host_path) + " is a link to " + held.text);
        }
      }
    }
    return fail(importer, build_error::SourceUnreadable,
                "can not open " + quoted(host_path) + ": " + cause);
  }
  try {
    const std::uint64_t length = source.length_at_open();

    std::uint32_t free_clusters = 0;
    FatVolume& volume = *importer.volume;
    const FsResult counted = count_free_clusters(volume, free_clusters);
    if (counted != Ok) {
      return fail(importer, engine_kind(counted),
                  "can not copy " + quoted(host_path) + ": the volume's free space " +
                      "could not be counted (" + engine_cause(counted) + ")");
    }
    const std::uint64_t free_bytes =
        static_cast<std::uint64_t>(volume.cluster_sectors) * free_clusters * 512u;
    // A FAT entry holds the size in 32 bits, whatever room the volume has.
    if ((length >> 32) != 0) {
      return fail(importer, build_error::NoSpace, "can not copy " + quoted(host_path) +
                                ": a FAT volume holds no file of 4 GiB or more");
    }
    if (length > free_bytes) return fail(importer, build_error::NoSpace, "Not enuough Free Space");

    FatFile file;
    const FsResult created = create_file(volume, file, volume_path.c_str());
    if (created != Ok) {
      return fail_engine(importer, created, "can not create " + quoted(host_path) + ": " +
                                       create_cause(*importer.volume, volume_path, created));
    }
    const WriteSourceScope writing(importer.device, host_path);

    // At least one piece of this file and one byte more, and not zeroed: each piece is read
    // into it first. The last piece asks for one byte beyond the length taken at the open, so a
    // file that grew meanwhile, or one that claims less than it holds (kernel files claim 0), is
    // caught without another read; it would otherwise be cut without a word.
    const std::size_t buffer_bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(CopyPieceBytes, length)) + 1;
    if (importer.copy_buffer_bytes < buffer_bytes) {
      importer.copy_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_bytes);
      importer.copy_buffer_bytes = buffer_bytes;
    }
    std::uint8_t* const buffer = importer.copy_buffer.get();
    std::uint64_t position = 0;
    bool grew = false;
    if (importer.progress) importer.progress->advanced(importer.bytes, host_path);
    do {
      if (stop_asked(importer)) return false;
      const auto piece = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(CopyPieceBytes, length - position));
      const bool last = position + piece == length;
      const std::size_t got = last ? source.read_past(position, buffer, piece, piece + 1u)
                                   : source.read_at(position, buffer, piece);
      if (got < piece) {
        return fail(importer, build_error::SourceUnreadable, "can not read " + quoted(host_path) +
                                  ": file changed as we read it (it ended before the " +
                                  std::to_string(length) + " bytes it had when it was opened)");
      }
      grew = got > piece;
      if (piece == 0) break;
      std::uint32_t written = 0;
      const FsResult wrote = write_file(file, buffer, piece, written);
      if (wrote != Ok) return fail_to_write(importer, host_path, wrote);
      if (written != piece) {
        return fail(importer, build_error::NoSpace, "can not write " + quoted(host_path) +
                                  " into the volume: Not enuough Free Space");
      }
      position += piece;
      importer.bytes += piece;
      if (importer.progress) importer.progress->advanced(importer.bytes, host_path);
    } while (position < length);
    if (grew) {
      return fail(importer, build_error::SourceUnreadable, "can not read " + quoted(host_path) +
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
    return fail(importer, build_error::SourceUnreadable,
                "can not read " + quoted(host_path) + ": " + failure.description());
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

bool count_tree(const std::string& host_folder, BuildProgress* progress, BuildTotals& totals,
                const ExcludePatterns* excludes) {
  std::set<std::pair<unsigned long long, unsigned long long>> open_folders;
  return count_folder(host_folder, progress, totals, open_folders, excludes, {});
}

}  // namespace dovrel
