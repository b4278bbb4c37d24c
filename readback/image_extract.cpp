#include "readback/image_extract.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <utility>

#include "fat/fat_time.h"
#include "fat/file_read.h"
#include "platform/folder_writer.h"
#include "platform/host_file.h"
#include "platform/message_text.h"
#include "readback/image_volume.h"

namespace dovrel {

namespace {

bool is_windows_device_name(const std::string& name) {
  // The part before the first dot, trailing spaces dropped, names the device whatever follows.
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
         base[3] >= '0' && base[3] <= '9';
}

// One folder being filled: the walk's directory, the next of its entries, the host folder. Its
// path in the volume is the first `volume_path_length` bytes of the one path the extract grows and
// cuts back, so that frames nested thousands deep hold memory in the depth, not in its square.
struct Frame {
  std::size_t directory;
  std::size_t next = 0;
  std::size_t volume_path_length;
  FolderWriter writer;
  std::string name;          // in its parent, to set its time once its content is in
  std::int64_t time = 0;
  bool has_time = false;
};

// Lines of a report, at most as many and as long in all as the walk keeps of its problems: an
// image can hold a bad name in every entry of a deep nest. Those beyond are counted.
class KeptLines {
 public:
  explicit KeptLines(std::vector<std::string>& lines) : lines_(lines) {
    for (const std::string& line : lines_) bytes_ += line.size();
  }
  void add(std::string line) {
    if (lines_.size() < MaxKeptProblems && (lines_.empty() || bytes_ + line.size() <= MaxKeptProblemUnits)) {
      bytes_ += line.size();
      lines_.push_back(std::move(line));
    } else {
      ++not_kept_;
    }
  }
  // The last line, counting what was not kept.
  void close(const char* what) {
    if (not_kept_ == 0) return;
    lines_.push_back("... and " + std::to_string(not_kept_) + " more " + what + (not_kept_ == 1 ? "" : "s"));
    not_kept_ = 0;
  }

 private:
  std::vector<std::string>& lines_;
  std::size_t bytes_ = 0;
  std::uint64_t not_kept_ = 0;
};

class Extractor {
 public:
  Extractor(const ImageExtractRequest& request, ImageExtractReport& report)
      : request_(request), report_(report) {}

  void run() {
    ImageReadBack image(request_.image_file, request_.volume_start);
    if (!image.walked()) {
      report_.problems.push_back(image.failure());
      return;
    }
    const VolumeWalk& walk = image.walk();
    report_.problems = walk_problem_lines(walk);
    report_.warnings = walk_warning_lines(walk);
    KeptLines problems(report_.problems);
    KeptLines warnings(report_.warnings);
    problems_ = &problems;
    warnings_ = &warnings;
    FolderWriter root;
    std::string cause;
    if (!root.open(request_.folder, &cause)) {
      problems.add(quoted(request_.folder) + ": can not use the folder: " + cause);
      return;
    }
    // Everything below the root's entries is made new by the extract itself, so these are the
    // only names that can meet what the folder holds: one taken stops the extract before it
    // writes anything.
    bool taken = false;
    for (const WalkEntry& entry : walk.directories[0].entries) {
      const std::string name = walk_path_text(entry.name);
      if (host_name_refusal(name, windows_).empty() && root.holds(name)) {
        problems.add(quoted(root.entry_path(name)) +
                     ": is there already; the image would write it (nothing was written)");
        taken = true;
      }
    }
    if (!taken) extract_tree(image, walk, std::move(root));
    problems.close("problem");
    warnings.close("warning");
  }

 private:
  // The path in the volume of entry `name` of the folder whose path is the first `length` bytes.
  const std::string& volume_path(std::size_t length, const std::string& name) {
    volume_path_.resize(length);
    if (length > 1) volume_path_ += '/';
    volume_path_ += name;
    return volume_path_;
  }

  void extract_tree(ImageReadBack& image, const VolumeWalk& walk, FolderWriter root) {
    // A stack instead of recursion: a hostile image may nest folders as deep as it has clusters.
    std::vector<Frame> stack;
    // Closed from the innermost out however the extract ends, so that no chain of folder paths
    // is let go from its far end.
    struct Unwind {
      std::vector<Frame>& stack;
      ~Unwind() {
        while (!stack.empty()) stack.pop_back();
      }
    } unwind{stack};
    volume_path_ = "/";
    stack.push_back({0, 0, 1, std::move(root), {}, 0, false});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const WalkDirectory& directory = walk.directories[frame.directory];
      if (frame.next == directory.entries.size()) {
        Frame done = std::move(stack.back());
        stack.pop_back();
        done.writer = FolderWriter();
        if (!stack.empty() && done.has_time) {
          volume_path_.resize(done.volume_path_length);  // the folder's own path
          set_time(stack.back().writer, done.name, done.time, volume_path_);
        }
        continue;
      }
      const WalkEntry& entry = directory.entries[frame.next++];
      const std::string name = walk_path_text(entry.name);
      const std::string& path = volume_path(frame.volume_path_length, name);
      if (const std::string refusal = host_name_refusal(name, windows_); !refusal.empty()) {
        problems_->add(path + ": not extracted: " + refusal);
        ++report_.skipped;
        continue;
      }
      std::int64_t time = 0;
      const bool has_time = fat_time_to_unix(entry.write_time, entry.write_date, time);
      if (entry.is_directory()) {
        // Each folder being filled holds a handle of the host: the depth stays well below what
        // a process may hold open.
        if (stack.size() > max_depth_) {
          problems_->add(path + ": not extracted: folders nested more than " +
                         std::to_string(max_depth_) + " deep are not written");
          ++report_.skipped;
          continue;
        }
        FolderWriter made;
        std::string cause;
        if (!frame.writer.make_folder(name, made, &cause)) {
          problems_->add(quoted(frame.writer.entry_path(name)) + ": can not make the folder: " + cause);
          ++report_.skipped;
          continue;
        }
        ++report_.folders;
        const bool walked = entry.sound && entry.directory != 0 && entry.directory < walk.directories.size();
        if (!walked) {
          // Its chain is reported; the folder stays empty.
          if (has_time) set_time(frame.writer, name, time, path);
          continue;
        }
        const std::size_t length = path.size();
        stack.push_back({entry.directory, 0, length, std::move(made), name, time, has_time});
        continue;
      }
      if (!entry.sound) {
        ++report_.skipped;  // its chain or size is reported by the walk
        continue;
      }
      if (extract_file(image, frame.writer, entry, name, path) && has_time) {
        set_time(frame.writer, name, time, path);
      }
    }
  }

  bool extract_file(ImageReadBack& image, FolderWriter& folder, const WalkEntry& entry,
                    const std::string& name, const std::string& volume_path) {
    NewHostFile file;
    std::string cause;
    if (!folder.create_file(name, file, &cause)) {
      problems_->add(quoted(folder.entry_path(name)) + ": can not create the file: " + cause);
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
      file.close();
      if (read != Ok) {
        problems_->add(volume_path + ": its data could not be read (" +
                                   fs_result_name(read) + "); " + quoted(file.path()) + " holds " +
                                   std::to_string(written) + " of its " +
                                   std::to_string(entry.size) + " bytes");
        ++report_.skipped;
        return false;
      }
    } catch (const HostFileError& failure) {
      if (failure.path() != file.path()) throw;  // the image: ends the extract
      problems_->add(quoted(failure.path()) + ": can not write it: " + failure.description());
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
    if (!folder.set_time(name, time, &cause)) {
      warnings_->add(quoted(folder.entry_path(name)) + ": its time (that of " +
                                 volume_path + ") could not be set: " + cause);
    }
  }

  const ImageExtractRequest& request_;
  ImageExtractReport& report_;
  KeptLines* problems_ = nullptr;
  KeptLines* warnings_ = nullptr;
  std::string volume_path_;  // grown and cut back as the tree is walked
  const std::size_t max_depth_ = request_.max_depth != 0 ? request_.max_depth : MaxExtractDepth;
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

std::string host_name_refusal(const std::string& name, bool windows_rules) {
  if (name.empty()) return "its name is empty";
  if (name == "." || name == "..") return "its name is " + quoted(name);
  if (name.find_first_of("/\\") != std::string::npos) return "its name holds a path separator";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "its name holds a control character";
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return "its name holds " + quoted(std::string(1, c)) + ", which Windows refuses";
    }
  }
  if (windows_rules) {
    if (is_windows_device_name(name)) return "its name is a Windows device name";
    if (name.back() == '.' || name.back() == ' ') return "its name ends in a dot or a space, which Windows drops";
  }
  return {};
}

bool fat_time_to_unix(std::uint16_t time, std::uint16_t date, std::int64_t& seconds) {
  const CivilTime fields = fat_time_fields(time, date);
  if (!fat_time_valid(fields)) return false;
  std::tm local{};
  local.tm_year = fields.year - 1900;
  local.tm_mon = fields.month - 1;
  local.tm_mday = fields.day;
  local.tm_hour = fields.hour;
  local.tm_min = fields.minute;
  local.tm_sec = fields.second;
  local.tm_isdst = -1;  // as the host's zone had it on that day
  const std::time_t made = std::mktime(&local);
  if (made == static_cast<std::time_t>(-1)) return false;
  seconds = static_cast<std::int64_t>(made);
  return true;
}

ImageExtractReport extract_image(const ImageExtractRequest& request) {
  ImageExtractReport report;
  try {
    Extractor(request, report).run();
  } catch (const HostFileError& failure) {
    report.problems.push_back(quoted(failure.path()) + ": can not read it: " + failure.description());
  }
  return report;
}

std::string extract_summary(const ImageExtractRequest& request, const ImageExtractReport& report) {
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
