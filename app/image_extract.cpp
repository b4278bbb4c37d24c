/*
 * Writes the folders and files of a FAT image into a host folder and reports what came of it.
 * extract_image runs an Extractor, which walks the image, opens the target folder, looks for names
 * already taken there, and then goes through the tree with a stack of frames. Each name has to
 * pass host_name_refusal before anything is created under it. An entry that can not be written
 * counts as skipped and the extract goes on, while a failure to read the image file ends it. The
 * report is filled in by reference, so it keeps the counts reached until then.
 */
#include "app/image_extract.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <utility>

#include "app/image_volume.h"
#include "fat/file_read.h"
#include "platform/folder_writer.h"
#include "platform/host_file.h"
#include "platform/message_text.h"

namespace dovrel {

namespace {


// The root is the one path that already ends in "/", so it gets no second one: "/" and "a" give
// "/a", then "/a" and "b" give "/a/b".
std::string child(const std::string& parent, const std::string& name) {
  std::string path = parent;
  if (path != "/") path += '/';
  path += name;
  return path;
}

bool is_windows_device_name(const std::string& name) {
  // The part before the first dot, trailing spaces dropped, names the device whatever follows.
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 0x7F can be.
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  // COM or LPT with exactly one digit: "com7.txt" is reduced to "COM7" and matches, "COM10" is too
  // long and does not.
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
         base[3] >= '0' && base[3] <= '9';
}

// One folder being filled: the walk's directory, the next of its entries, the host folder.
struct Frame {
  std::size_t directory;
  std::size_t next = 0;
  std::string volume_path;
  FolderWriter writer;
  std::string name;          // in its parent, to set its time once its content is in
  std::int64_t time = 0;
  bool has_time = false;
};

class Extractor {
 public:
  // Both references are kept, so the request and the report must outlive the extractor.
  Extractor(const ImageExtractRequest& request, ImageExtractReport& report)
      : request_(request), report_(report) {}

  void run() {
    ImageReadBack image(request_.image_file, request_.volume_start);
    if (!image.walked()) {
      report_.problems.push_back(image.failure());
      return;
    }
    const VolumeWalk& walk = image.walk();
    // These assignments replace the lists, so they have to come before anything is appended.
    report_.problems = walk_problem_lines(walk);
    report_.warnings = walk_warning_lines(walk);
    FolderWriter root;
    std::string cause;
    if (!root.open(request_.folder, &cause)) {
      report_.problems.push_back(quoted(request_.folder) + ": can not use the folder: " + cause);
      return;
    }
    // Everything below the root's entries is made new by the extract itself, so these are the
    // only names that can meet what the folder holds: one taken stops the extract before it
    // writes anything.
    bool taken = false;
    for (const WalkEntry& entry : walk.directories[0].entries) {
      const std::string name = walk_path_text(entry.name);
      // Refused names are passed over since extract_tree will not write them either. The loop goes
      // on after a hit, so that all names in the way are reported at once.
      if (host_name_refusal(name, windows_).empty() && root.holds(name)) {
        report_.problems.push_back(quoted(root.entry_path(name)) +
                                   ": is there already; the image would write it (nothing was written)");
        taken = true;
      }
    }
    if (taken) return;
    extract_tree(image, walk, std::move(root));
  }

 private:
  void extract_tree(ImageReadBack& image, const VolumeWalk& walk, FolderWriter root) {
    // A stack instead of recursion: a hostile image may nest folders as deep as it has clusters.
    std::vector<Frame> stack;
    // The root has no name and no time of its own, so no time is set for the target folder.
    stack.push_back({0, 0, "/", std::move(root), {}, 0, false});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const WalkDirectory& directory = walk.directories[frame.directory];
      if (frame.next == directory.entries.size()) {
        // Moved out before the pop, which destroys the element; from there on "frame" refers to
        // nothing and must not be used.
        Frame done = std::move(stack.back());
        stack.pop_back();
        // The folder's own writer is let go first, then the time is set through the parent's. This
        // waits until the folder is complete because adding entries to a folder changes its
        // modification time.
        done.writer = FolderWriter();
        if (!stack.empty() && done.has_time) set_time(stack.back().writer, done.name, done.time, done.volume_path);
        continue;
      }
      // The index moves on before any of the "continue" statements below, so no entry is handled
      // twice or holds up the loop.
      const WalkEntry& entry = directory.entries[frame.next++];
      const std::string name = walk_path_text(entry.name);
      const std::string volume_path = child(frame.volume_path, name);
      if (const std::string refusal = host_name_refusal(name, windows_); !refusal.empty()) {
        report_.problems.push_back(volume_path + ": not extracted: " + refusal);
        ++report_.skipped;
        continue;
      }
      std::int64_t time = 0;
      const bool has_time = fat_time_to_unix(entry.write_time, entry.write_date, time);
      if (entry.is_directory()) {
        FolderWriter made;
        std::string cause;
        if (!frame.writer.make_folder(name, made, &cause)) {
          report_.problems.push_back(quoted(frame.writer.entry_path(name)) + ": can not make the folder: " + cause);
          ++report_.skipped;
          continue;
        }
        ++report_.folders;
        // Index 0 is the root, which is no entry's subfolder, so it counts as not walked here, as
        // does an index past the end of the list.
        const bool walked = entry.sound && entry.directory != 0 && entry.directory < walk.directories.size();
        if (!walked) {
          // Its chain is reported; the folder stays empty.
          if (has_time) set_time(frame.writer, name, time, volume_path);
          continue;
        }
        // May move the stack's elements in memory, which leaves "frame" dangling; the loop has to
        // fetch it again before the next use. The time travels along in the new frame, to be set
        // when that folder is finished.
        stack.push_back({entry.directory, 0, volume_path, std::move(made), name, time, has_time});
        continue;
      }
      if (!entry.sound) {
        ++report_.skipped;  // its chain or size is reported by the walk
        continue;
      }
      if (extract_file(image, frame.writer, entry, name, volume_path) && has_time) {
        set_time(frame.writer, name, time, volume_path);
      }
    }
  }

  // Copies one file's data piece by piece, so the file is never held in memory as a whole. True
  // means that it was written completely; the caller sets the time just then, after the file is
  // closed. On failure the entry counts as skipped, and its bytes are not added to the total.
  bool extract_file(ImageReadBack& image, FolderWriter& folder, const WalkEntry& entry,
                    const std::string& name, const std::string& volume_path) {
    NewHostFile file;
    std::string cause;
    if (!folder.create_file(name, file, &cause)) {
      report_.problems.push_back(quoted(folder.entry_path(name)) + ": can not create the file: " + cause);
      ++report_.skipped;
      return false;
    }
    std::uint64_t written = 0;
    try {
      const FsResult read = read_file(image.volume(), entry.first_cluster, entry.size,
                                      [&](const std::uint8_t* bytes, std::size_t count) {
                                        file.write(bytes, count);
                                        written += count;
                                        return true;
                                      });
      // Inside the try, so that a write error that shows up on closing is reported like any other.
      // It also runs after a failed read, where the part written so far stays on the host.
      file.close();
      if (read != Ok) {
        report_.problems.push_back(volume_path + ": its data could not be read (" +
                                   fs_result_name(read) + "); " + quoted(file.path()) + " holds " +
                                   std::to_string(written) + " of its " +
                                   std::to_string(entry.size) + " bytes");
        ++report_.skipped;
        return false;
      }
    } catch (const HostFileError& failure) {
      if (failure.path() != file.path()) throw;  // the image: ends the extract
      report_.problems.push_back(quoted(failure.path()) + ": can not write it: " + failure.description());
      ++report_.skipped;
      return false;
    }
    ++report_.files;
    report_.bytes += written;
    return true;
  }

  void set_time(FolderWriter& folder, const std::string& name, std::int64_t time,
                const std::string& volume_path) {
    std::string cause;
    // A time that can not be set is a warning, not a problem: the content is in place and the
    // entry still counts as written.
    if (!folder.set_time(name, time, &cause)) {
      report_.warnings.push_back(quoted(folder.entry_path(name)) + ": its time (that of " +
                                 volume_path + ") could not be set: " + cause);
    }
  }

  const ImageExtractRequest& request_;
  ImageExtractReport& report_;
  const bool windows_ = host_has_windows_names();
};

}  // namespace

bool host_has_windows_names() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

// Returns the reason why a name must not be created on the host, or an empty string when it may
// be. The separators and "." and ".." are refused so that no entry can lead out of its folder. The
// characters Windows forbids are refused on every host; device names and trailing dots or spaces
// just with windows_rules.
std::string host_name_refusal(const std::string& name, bool windows_rules) {
  if (name.empty()) return "its name is empty";
  if (name == "." || name == "..") return "its name is " + quoted(name);
  if (name.find_first_of("/\\") != std::string::npos) return "its name holds a path separator";
  for (const char c : name) {
    // Without the cast, bytes of UTF-8 characters could be negative where char is signed, and
    // would pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "its name holds a control character";
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return "its name holds " + quoted(std::string(1, c)) + ", which Windows refuses";
    }
  }
  if (windows_rules) {
    if (is_windows_device_name(name)) return "its name is a Windows device name";
    // back() needs a name that is not empty, which the first check ensures.
    if (name.back() == '.' || name.back() == ' ') return "its name ends in a dot or a space, which Windows drops";
  }
  return {};
}

// Unpacks the two FAT words and reads them as local time. The date 0x5A21 holds year 45, month 1
// and day 1, which is 1 January 2025. On false, "seconds" is left as it was.
bool fat_time_to_unix(std::uint16_t time, std::uint16_t date, std::int64_t& seconds) {
  const int month = (date >> 5) & 0x0F;
  const int day = date & 0x1F;
  const int hour = time >> 11;
  const int minute = (time >> 5) & 0x3F;
  // Seconds are stored in steps of two, so 29 means 58; the stored values 30 and 31 give 60 and 62
  // and are refused below.
  const int second = (time & 0x1F) * 2;
  // A date of zero, as in an entry without a time, has month 0 and is refused here.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  std::tm local{};
  // tm_year counts from 1900 and FAT years from 1980, hence the 80.
  local.tm_year = 80 + (date >> 9);
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // as the host's zone had it on that day
  const std::time_t made = std::mktime(&local);
  // -1 would also be the last second of 1969, but FAT dates start in 1980, so here it can mean
  // nothing but failure.
  if (made == static_cast<std::time_t>(-1)) return false;
  seconds = static_cast<std::int64_t>(made);
  return true;
}

ImageExtractReport extract_image(const ImageExtractRequest& request) {
  ImageExtractReport report;
  try {
    Extractor(request, report).run();
  } catch (const HostFileError& failure) {
    // Errors in writing a single file were handled in extract_file; what arrives here from it
    // concerns another path and has ended the extract.
    report.problems.push_back(quoted(failure.path()) + ": can not read it: " + failure.description());
  }
  return report;
}

std::string extract_summary(const ImageExtractRequest& request, const ImageExtractReport& report) {
  // Picks the singular for exactly 1, so 0 reads "0 files".
  auto counted = [](std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
  };
  std::string text = quoted(request.image_file) + ": " + counted(report.files, "file", "files") +
                     ", " + counted(report.folders, "folder", "folders") + ", " +
                     counted(report.bytes, "byte", "bytes") + " written into " +
                     quoted(request.folder);
  if (report.skipped != 0) text += "; " + counted(report.skipped, "entry", "entries") + " not written";
  return text;
}

}  // namespace dovrel
