#pragma once
// What a running build tells its front end: how far it is, whether it is to stop, and what the
// finished image holds. A build runs on whatever thread the front end gives it; these calls
// come on that thread, and a front end with a window takes them over to the window's thread.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/expected.h"

namespace dovrel {

// The source tree as its listing gives it, counted before the first file is copied.
struct BuildTotals {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
};

class BuildProgress {
 public:
  virtual ~BuildProgress() = default;
  // Once, after the request passed its checks and before the image file is made.
  virtual void started(const BuildTotals& totals) = 0;
  // At the start of every file and after each piece of it: the bytes copied so far over the
  // whole build, and the host path of the file being copied. An empty path means every file is
  // in and the image is being finished (the checksum is summed there).
  virtual void advanced(std::uint64_t bytes_done, const std::string& current_file) = 0;
  // Whether started() needs the tree counted first: counting walks the whole tree once more, a
  // cost worth paying only where the totals are shown. Without, started() gets zero totals.
  virtual bool wants_totals() const { return true; }
  // Asked before every piece of a file, between entries and while the checksum is summed; true
  // ends the build as stopped: no image is written and an existing output stays as it was.
  virtual bool stop_requested() = 0;
};

// What ended a build that generated nothing.
enum class BuildError {
  InvalidRequest,    // a field empty or out of range
  SourceMissing,     // no such folder, or no folder
  SourceUnreadable,  // a source folder or file
  OutputInSource,
  LabelRefused,
  NoSpace,      // the volume, or the memory for a volume
  NameRefused,  // a host name the volume can not hold
  OutputUnwritable,
  Stopped,
  Internal,  // an unexpected error
};

// Its name, stable for scripts ("invalid_request", "no_space", ...).
const char* build_error_name(BuildError error);

// A build's problem: what ended it, the message shown for it, the file it is about.
using BuildProblem = Problem<BuildError>;

// What a generated image holds.
struct BuildSummary {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes_copied = 0;
  std::string fat_type;  // "FAT12", "FAT16" or "FAT32"
  std::uint32_t cluster_bytes = 0;
  std::uint32_t clusters_used = 0;
  std::uint32_t clusters_free = 0;
  // The image written without the checksum: the volume's sectors up to the last one written,
  // or the whole volume for a full-size output.
  std::uint64_t image_bytes = 0;
  std::uint64_t image_bytes_with_checksum = 0;  // the same with the 4-byte checksum behind it
  bool checksum_added = false;
  std::uint32_t checksum = 0;  // the appended word, when added
  // Temporary images that killed builds had left beside the output, removed by this build.
  std::uint64_t stale_images_removed = 0;
  // The request as the build took it, and the volume it laid out.
  std::int32_t target_mib = 0;
  std::int32_t offset_mib = 0;
  std::int32_t usable_mib = 0;
  std::string label;
  std::uint64_t declared_sectors = 0;  // the volume's length as its boot sector gives it
  bool full_size = false;              // the output holds the whole volume
  std::uint64_t output_bytes = 0;      // the output file's length
  std::uint64_t excluded = 0;          // host entries left out by the exclude patterns
  // The geometry the volume was laid out with.
  std::uint32_t fat_copies = 0;
  std::uint32_t root_entries = 0;      // FAT12/16; 0 on FAT32
  std::uint32_t reserved_sectors = 0;
  std::uint32_t fat_sectors = 0;       // of one FAT
  std::uint32_t data_start = 0;        // the first sector of the data area, in the volume
  std::uint32_t volume_id = 0;
  // The size the build chose for --size auto ("target") or --volume-size auto ("volume").
  std::string size_chosen;
  // A disk image's one partition, which holds the volume; type 0 when there is no partition table.
  std::uint8_t partition_type = 0;
  std::uint32_t partition_start = 0;  // its first sector
  // For a build that generated nothing: its cause.
  std::optional<BuildError> error_kind;
};

enum class BuildOutcome { Generated, Failed, Stopped };

}  // namespace dovrel
