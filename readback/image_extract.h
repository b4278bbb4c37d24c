#pragma once
// Getting every folder and file of an image back onto the host, from any image, damaged or
// hostile ones included: nothing is written outside the folder named, nothing there is
// overwritten, and the work is bounded by the volume (the walk claims every cluster once).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dovrel {

// How deep folders are written, at most: each folder being filled holds a host handle (POSIX
// allows 1024 to a process by default), and no host tool reaches paths far deeper. Folders nested
// deeper in a crafted image are reported and left out.
inline constexpr std::size_t MaxExtractDepth = 1000;

struct ImageExtractRequest {
  std::string image_file;
  std::uint64_t volume_start = 0;  // bytes into the file
  std::string folder;              // made when missing; may exist only without the image's names
  std::size_t max_depth = 0;       // how deep folders are written; 0 for MaxExtractDepth
};

struct ImageExtractReport {
  // One line per fault: of the image (naming the path in the volume), of a name the host cannot
  // take, of a host write. The extract is whole only when there is none.
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
  // What was written, whole.
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  std::uint64_t skipped = 0;  // entries of the volume not written (their content not counted)
  bool complete() const { return problems.empty(); }
};

ImageExtractReport extract_image(const ImageExtractRequest& request);

// "\"nand.img\": 3 files, 2 folders, 1234 bytes written into \"out\"" (and the skipped count).
std::string extract_summary(const ImageExtractRequest& request, const ImageExtractReport& report);

// Why a host cannot take `name` (UTF-8) as the name of a new entry, or "" when it can. Never
// taken: "", "." and "..", separators, control characters and the characters Windows refuses
// (on any host: a sound volume holds none of them in a name). With `windows_rules` also device
// names such as "CON" or "lpt1.txt" and a trailing dot or space, which Windows drops.
std::string host_name_refusal(const std::string& name, bool windows_rules);

// Whether this host's rules are Windows'.
bool host_has_windows_names();

// The instant (seconds since 1970, UTC) that a FAT time stamp names in local time; none for an
// entry without a date or with one that is no valid date.
bool fat_time_to_unix(std::uint16_t time, std::uint16_t date, std::int64_t& seconds);

}  // namespace dovrel
