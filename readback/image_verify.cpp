/*
 * Mounts the FAT volume inside an image file, walks its tree and gathers what is wrong as lines of
 * text, going on after a fault where the rest can still be checked. verify_image gives one
 * Verifier the request and a report to fill. The file's length and, if asked for, its checksum are
 * settled first, then the volume is walked, and last the file data is read, alone or against a
 * source folder. That comparison works out again the names the build would store, which depend on
 * the order of the folder listing. verify_summary and verify_json turn the finished report into
 * text.
 */
#include "readback/image_verify.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "device/image_device.h"
#include "fat/fat_volume.h"
#include "fat/file_read.h"
#include "fat/oem_text.h"
#include "fat/short_name.h"
#include "fat/volume_walk.h"
#include "platform/folder_listing.h"
#include "platform/host_file.h"
#include "platform/host_names.h"
#include "platform/json_text.h"
#include "platform/little_endian.h"
#include "platform/message_text.h"
#include "readback/image_volume.h"

namespace dovrel {

namespace {


// The 11 bytes are 8 of name and 3 of extension, each padded with spaces: "README  TXT" gives
// README.TXT, and a blank extension leaves out the dot as well.
std::string short_name_text(const ShortName& name) {
  std::string text;
  for (std::size_t i = 0; i < 8 && name[i] != ' '; ++i) text += static_cast<char>(name[i]);
  if (name[8] != ' ') {
    text += '.';
    for (std::size_t i = 8; i < 11 && name[i] != ' '; ++i) text += static_cast<char>(name[i]);
  }
  return quoted(oem_to_host_text(text));
}

// Keeps references to the request and the report, so both must outlive it. The checks that return
// bool say whether going on makes sense, not whether the image was right; faults are told by the
// lines in the report.
class Verifier {
 public:
  Verifier(const ImageVerifyRequest& request, ImageVerifyReport& report)
      : request_(request), report_(report) {}

  void run() {
    std::uint64_t volume_bytes = 0;
    bool sum_wanted = false;
    if (!check_file(volume_bytes, sum_wanted)) return;
    if (sum_wanted) {
      // A file that holds no FAT volume (gigabytes of zeros, say) is said to be none at once,
      // not after a pass over all of it for its checksum.
      if (!mounted(ImageReadBack(request_.image_file, request_.volume_start, volume_bytes))) return;
      // A wrong sum is recorded and the volume is still walked; only a failed read ends the run
      // here.
      if (!check_checksum(volume_bytes)) return;
    }
    // Has to live to the end of run, because volume_ points into it while the files are read and
    // compared.
    ImageReadBack back(request_.image_file, request_.volume_start, volume_bytes);
    if (!mounted(back)) return;
    volume_ = &back.volume();
    // The sector count is held at the 32-bit maximum before the cast. A volume part of 2 TiB is
    // 2^32 sectors, which the cast alone would turn into 0.
    walk_ = walk_volume(back.volume(), static_cast<std::uint32_t>(
        std::min<std::uint64_t>(volume_bytes / DeviceSectorSize, 0xFFFFFFFFu)));
    // Added to the list and not assigned, since the length and checksum checks may have left lines
    // there already.
    for (std::string& line : walk_problem_lines(walk_)) report_.problems.push_back(std::move(line));
    report_.warnings = walk_warning_lines(walk_);
    report_.files = walk_.files;
    report_.folders = walk_.folders;
    report_.bytes = walk_.bytes;
    report_.fat_type = fat_type_name(back.volume());
    report_.label = walk_label_text(walk_);
    report_.cluster_bytes = back.cluster_bytes();
    report_.declared_sectors = walk_.declared_sectors;
    const FatVolume& volume = back.volume();
    // The engine's sector numbers count from the start of the image, the report's from the start
    // of the volume. With a volume at sector 2048 and its FAT at 2049, reserved_sectors is 1.
    if (volume.fat_kind != NotMounted) {
      report_.fat_copies = volume.fat_copies;
      report_.fat_sectors = volume.fat_sectors;
      report_.reserved_sectors = volume.fat_start - volume.volume_start;
      report_.root_entries = volume.root_entry_count;
      report_.data_start = volume.data_start - volume.volume_start;
      report_.volume_start_sector = volume.volume_start;
    }
    // Without a partition the number stays 0, which the summary and the JSON take as having none
    // to show.
    if (const std::optional<FoundPartition> partition = found_partition(back.volume())) {
      report_.partition = partition->number;
      report_.partition_type = partition->type;
    }
    // Reading files needs a finished walk and at least the root, which is directory 0, where the
    // comparison starts.
    if (walk_.result != Ok || walk_.directories.empty()) return;
    if (request_.source_folder.empty()) {
      read_every_file();
    } else {
      compare_folder(request_.source_folder, 0, {});
    }
  }

 private:
  // Whether the image's volume part was opened and mounted; the problem recorded when not.
  bool mounted(const ImageReadBack& back) {
    if (back.failure().empty()) return true;
    report_.problems.push_back(back.failure());
    return false;
  }

  // The three helpers differ in whose path opens the line: the image file's, one inside the
  // volume, or one on the host.
  void image_problem(const std::string& text) {
    report_.problems.push_back(quoted(request_.image_file) + ": " + text);
  }
  void volume_problem(const std::u16string& path, const std::string& text) {
    report_.problems.push_back(walk_path_text(path) + ": " + text);
  }
  void source_problem(const std::string& host_path, const std::string& text) {
    report_.problems.push_back(quoted(host_path) + ": " + text);
  }

  // The file's length decides where the volume ends: a build cuts the image behind a whole
  // sector and may append the 4-byte checksum, so the length is 512 k or 512 k + 4. `volume_bytes`
  // receives the volume's part. False when the file cannot be read as an image at all.
  bool check_file(std::uint64_t& volume_bytes, bool& sum_wanted) {
    // For a volume inside a larger file the length of that file says nothing about the volume's
    // end. sum_wanted stays false on this path, so run skips the checksum.
    if (request_.volume_start != 0) {
      std::string problem;
      const std::optional<std::uint64_t> bytes =
          image_volume_bytes(request_.image_file, request_.volume_start, &problem);
      if (!bytes) report_.problems.push_back(problem);
      volume_bytes = bytes.value_or(0);
      return bytes.has_value();
    }
    HostFile image;
    std::string cause;
    if (!image.open(request_.image_file, HostFile::Mode::Read, &cause)) {
      image_problem("can not open it: " + cause);
      return false;
    }
    const std::uint64_t length = image.length();
    // What is left over behind the last whole sector: 32260 bytes give a volume of 32256 and a
    // tail of 4, 32256 bytes a tail of 0.
    const std::uint64_t tail = length % DeviceSectorSize;
    volume_bytes = length - tail;
    if (volume_bytes == 0) {
      image_problem("it is " + std::to_string(length) + " bytes long, shorter than a boot sector");
      return false;
    }
    // An odd tail is a problem but does not stop the check; the whole sectors in front of it are
    // still read as the volume.
    if (tail != 0 && tail != ChecksumBytes) {
      image_problem("its length of " + std::to_string(length) +
                    " bytes is neither whole sectors nor whole sectors and a 4-byte checksum");
    }
    if (!request_.checksum) return true;
    // Nothing to sum here, yet the volume can still be checked, hence true with sum_wanted left
    // false. A tail other than 0 or 4 has its line from above and gets no second one.
    if (tail != ChecksumBytes) {
      if (tail == 0) {
        image_problem("it ends without a checksum: its length of " + std::to_string(length) +
                      " bytes is whole sectors");
      }
      return true;
    }
    sum_wanted = true;
    return true;
  }

  // The image must end in the sum of its volume part's words. False when it cannot be read.
  bool check_checksum(std::uint64_t volume_bytes) {
    HostFile image;
    std::string cause;
    if (!image.open(request_.image_file, HostFile::Mode::Read, &cause)) {
      image_problem("can not open it: " + cause);
      return false;
    }
    // The block's size sets the step of the loop. volume_bytes is a multiple of 512, so the last,
    // shorter piece still ends on a whole 4-byte word.
    std::vector<std::uint8_t> block = checksum_block(volume_bytes);
    std::uint32_t sum = 0;
    for (std::uint64_t position = 0; position < volume_bytes; position += block.size()) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), volume_bytes - position));
      // The length was taken earlier, so a short read means the file has shrunk since then.
      if (image.read_at(position, block.data(), want) != want) {
        image_problem("it became shorter while it was read");
        return false;
      }
      sum = add_words(sum, block.data(), want);
    }
    std::uint8_t stored[ChecksumBytes] = {};
    if (image.read_at(volume_bytes, stored, ChecksumBytes) != ChecksumBytes) {
      image_problem("it became shorter while it was read");
      return false;
    }
    // The sum is stored low byte first, right behind the volume. A mismatch is recorded and the
    // result is still true, as the image could be read.
    if (load_le32(stored) != sum) {
      image_problem("its checksum is " + hex_text(load_le32(stored), 8) + ", the image's words sum to " +
                    hex_text(sum, 8));
    }
    return true;
  }

  // Without a folder to compare with, every file is still read to its end through its chain.
  void read_every_file() {
    for (std::size_t index = 0; index < walk_.directories.size(); ++index) {
      for (const WalkEntry& entry : walk_.directories[index].entries) {
        // Folders were read by the walk, and a file that is not sound has no chain worth
        // following. The callback drops the bytes and asks for more each time, so that the whole
        // chain is read.
        if (entry.is_directory() || !entry.sound) continue;
        const FsResult read = read_file(*volume_, entry.first_cluster, entry.size,
                                        [](const std::uint8_t*, std::size_t) { return true; });
        if (read != Ok) {
          volume_problem(walk_path(walk_, index, entry.name),
                         std::string("its data could not be read (") + fs_result_name(read) + ")");
        }
      }
    }
  }

  // What the build stores for one host name: the long name (when it writes one), the short name
  // and its case flags. A short name is in use when an earlier entry of the folder took it or an
  // 8.3 name of the folder owns it, as the build, which fills an empty folder in listing order,
  // finds it.
  using ShortNames = ShortNameSet;
  // Fills `stored` only when it returns true. Must be called once for each entry in listing order,
  // because every call adds to `taken` and so changes which alias a later name gets.
  bool stored_name_in(const std::u16string& host_name, const ShortNames& owned, ShortNames& taken,
                      StoredName& stored) {
    // Answers like a look-up in a folder: Ok means the short name was found and is in use, NoFile
    // that it is free.
    const auto in_use = [&owned, &taken](const ShortName& short_name) {
      return owned.count(short_name) != 0 || taken.count(short_name) != 0 ? Ok : NoFile;
    };
    std::optional<StoredName> made = stored_name(host_name, in_use);
    if (!made) return false;
    stored = std::move(*made);
    taken.insert(stored.short_name);
    return true;
  }

  // `relative`: the folder's path below the source folder, for the exclude patterns ("" or
  // "docs/man/").
  void compare_folder(const std::string& host_folder, std::size_t directory_index,
                      const std::string& relative) {
    const HostFolderListing listing = list_host_folder(host_folder);
    if (!listing.ok) {
      source_problem(host_folder, "can not read the folder: " + listing.error);
      return;
    }
    const WalkDirectory& directory = walk_.directories[directory_index];
    // emplace keeps the first of two entries with the same name; the second is never matched and
    // is reported as left over.
    std::map<std::u16string, std::size_t> by_name;
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
      by_name.emplace(directory.entries[i].name, i);
    }
    std::vector<bool> matched(directory.entries.size(), false);
    ShortNames taken;

    // The entries the build copies, with their names as the volume holds them (UTF-16), and the
    // short names their 8.3 names own.
    std::vector<std::pair<const HostFolderEntry*, HostNameUnits>> kept;
    // Filled in a pass of its own before any alias is made: an 8.3 name late in the listing still
    // keeps its short name from a longer name ahead of it.
    ShortNames owned;
    for (const HostFolderEntry& host : listing.entries) {
      if (host.is_dot) continue;
      // An excluded entry is dropped before its short name is noted, so it blocks no alias. Should
      // the image hold it after all, it shows up as left over.
      if (request_.excludes.excludes(relative + host.name, host.kind == HostEntryKind::Folder)) {
        continue;
      }
      // Points into `listing`, which must stay unchanged until the second loop is done.
      kept.emplace_back(&host, host_name_units(host.name));
      // A name that could not be converted owns no short name, but stays in the list so that the
      // second loop reports it.
      if (!kept.back().second.problem.empty()) continue;
      if (const auto short_name = owned_short_name(kept.back().second.units)) owned.insert(*short_name);
    }

    for (const auto& [entry, host_name] : kept) {
      const HostFolderEntry& host = *entry;
      if (host.kind == HostEntryKind::Other) {
        source_problem(host.full_path, "not a file nor a folder: " + host.problem);
        continue;
      }
      StoredName stored;
      if (!host_name.problem.empty()) {
        source_problem(escaped_host_text(host.full_path), host_name.problem);
        continue;
      }
      if (!stored_name_in(host_name.units, owned, taken, stored)) {
        source_problem(host.full_path, "its name can not be stored in a FAT volume");
        continue;
      }
      const std::u16string path = walk_path(walk_, directory_index, stored.name);
      // An exact match of UTF-16 units. A name that differs only in case gives two lines, one
      // missing and one left over.
      const auto found = by_name.find(stored.name);
      if (found == by_name.end()) {
        volume_problem(path, "missing in the image (in the source: " + quoted(host.full_path) + ")");
        continue;
      }
      // Marked before the details are compared, so an entry with the wrong size or kind is not
      // also called left over.
      matched[found->second] = true;
      compare_entry(host, stored, directory.entries[found->second], path, relative + host.name + "/");
    }
    // A left-over folder gets one line; what it holds is not listed.
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
      if (!matched[i]) {
        volume_problem(walk_path(walk_, directory_index, directory.entries[i].name),
                       "in the image but not in the source folder");
      }
    }
  }

  void compare_entry(const HostFolderEntry& host, const StoredName& stored, const WalkEntry& entry,
                     const std::u16string& path, const std::string& relative) {
    const bool host_folder = host.kind == HostEntryKind::Folder;
    // With a file on one side and a folder on the other, names and contents have nothing left to
    // compare, so this is the one mismatch that ends the check early.
    if (host_folder != entry.is_directory()) {
      volume_problem(path, host_folder ? "a file in the image, a folder in the source"
                                       : "a folder in the image, a file in the source");
      return;
    }
    if (entry.short_name != stored.short_name) {
      volume_problem(path, "its short name is " + short_name_text(entry.short_name) +
                               ", the build gives " + short_name_text(stored.short_name));
    }
    // Case flags count only where neither side has a long name, since a long name carries the case
    // of its letters itself.
    if (entry.has_long_name != stored.long_name) {
      volume_problem(path, stored.long_name ? "it lacks the long name the build writes"
                                            : "it has a long name where the build writes none");
    } else if (!stored.long_name && entry.case_flags != stored.case_flags) {
      volume_problem(path, "its case flags are " + std::to_string(entry.case_flags) +
                               ", the build gives " + std::to_string(stored.case_flags));
    }
    if (host_folder) {
      // A damaged folder is not entered; otherwise what it lost would be reported as missing,
      // entry by entry.
      if (entry.sound) compare_folder(host.full_path, entry.directory, relative);
      return;
    }
    compare_file(host.full_path, entry, path);
  }

  void compare_file(const std::string& host_path, const WalkEntry& entry,
                    const std::u16string& path) {
    HostFile source;
    std::string cause;
    if (!source.open(host_path, HostFile::Mode::Read, &cause)) {
      source_problem(host_path, "can not open it: " + cause);
      return;
    }
    // A host error in here becomes a line for this file and the comparison goes on with the next.
    // Uncaught, it would reach verify_image and end the run.
    try {
      const std::uint64_t length = source.length();
      // Different lengths are reported without reading any data; behind this point both sides have
      // the same size.
      if (length != entry.size) {
        volume_problem(path, "it holds " + std::to_string(entry.size) + " bytes, the source file " +
                                 std::to_string(length));
        return;
      }
      if (!entry.sound) return;  // its chain is reported already
      std::vector<std::uint8_t> host_piece;
      std::uint64_t position = 0;
      bool same = true;
      const FsResult read = read_file(
          *volume_, entry.first_cluster, entry.size,
          [&](const std::uint8_t* bytes, std::size_t count) {
            host_piece.resize(count);
            const std::size_t got = source.read_at(position, host_piece.data(), count);
            // Only the `got` bytes that were read are compared. If the source ends early and all
            // of them agree, the difference is placed right behind them: position 4096 with 100
            // bytes read gives byte 4196.
            const auto differ = std::mismatch(bytes, bytes + got, host_piece.data());
            if (got != count || differ.first != bytes + got) {
              volume_problem(path, "it differs from the source file from byte " +
                                       std::to_string(position + (differ.first - bytes)) + " on");
              same = false;
            }
            position += count;
            // False after the first difference ends the reading, so one changed file gives one
            // such line and not one per piece.
            return same;
          });
      if (read != Ok) {
        volume_problem(path, std::string("its data could not be read (") + fs_result_name(read) + ")");
      }
    } catch (const HostFileError& failure) {
      source_problem(host_path, "can not read it: " + failure.description());
    }
  }

  const ImageVerifyRequest& request_;
  ImageVerifyReport& report_;
  // Null until run has mounted the volume; owned by run's ImageReadBack, not by this class.
  FatVolume* volume_ = nullptr;
  VolumeWalk walk_;
};

}  // namespace

// The report lives outside the try block, so problems and counts gathered before an exception are
// kept.
ImageVerifyReport verify_image(const ImageVerifyRequest& request) {
  ImageVerifyReport report;
  try {
    Verifier(request, report).run();
  } catch (const HostFileError& failure) {
    // The image itself failed to read mid-way: what was found so far stands, and this as well.
    report.problems.push_back(quoted(failure.path()) + ": can not read it: " + failure.description());
  }
  return report;
}

// Writes "verified" without looking at the problems, so it is meant for a report whose verified()
// is true.
std::string verify_summary(const ImageVerifyRequest& request, const ImageVerifyReport& report) {
  auto counted = [](std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
  };
  std::string text = quoted(request.image_file) + " verified: " + counted(report.files, "file", "files") +
                     ", " + counted(report.folders, "folder", "folders") + ", " +
                     counted(report.bytes, "byte", "bytes");
  if (report.partition != 0) {
    text += " in " + found_partition_text(
                         {report.partition, report.partition_type, report.volume_start_sector});
  }
  return text;
}

std::string verify_json(const ImageVerifyRequest& request, const ImageVerifyReport& report) {
  // The list already holds its opening bracket, so a size above 1 means that a line is in front
  // and a comma is due. No lines give "[]".
  auto list = [](const std::vector<std::string>& lines) {
    std::string json = "[";
    for (const std::string& line : lines) {
      if (json.size() > 1) json += ',';
      json += json_string(line);
    }
    return json + "]";
  };
  JsonObject json;
  json.text("image", request.image_file)
      .number("volume_at_bytes", request.volume_start)
      .flag("verified", report.verified())
      .flag("compared_with_source", !request.source_folder.empty())
      .flag("checksum_checked", request.checksum)
      .number("files", report.files)
      .number("folders", report.folders)
      .number("bytes", report.bytes);
  // An unknown type or a missing label becomes null, so that a script need not tell an empty
  // string apart.
  if (report.fat_type.empty()) json.null("fat_type"); else json.text("fat_type", report.fat_type);
  if (report.label.empty()) json.null("label"); else json.text("label", report.label);
  json.number("cluster_bytes", report.cluster_bytes)
      .number("declared_sectors", report.declared_sectors)
      .number("declared_bytes", report.declared_sectors * SectorSize)
      .number("fats", report.fat_copies)
      .number("fat_sectors", report.fat_sectors)
      .number("reserved_sectors", report.reserved_sectors)
      .number("root_entries", report.root_entries)
      .number("data_start_sector", report.data_start)
      .number("volume_start_sector", report.volume_start_sector);
  // Only a disk image has them: the object of a volume image stays as it was.
  if (report.partition != 0) {
    json.number("partition", report.partition).number("partition_type", report.partition_type);
  }
  // The lists are JSON already and go in raw; as text they would be quoted a second time.
  json.raw("problems", list(report.problems)).raw("warnings", list(report.warnings));
  return json.done();
}

}  // namespace dovrel
