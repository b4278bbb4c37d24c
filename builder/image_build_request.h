#pragma once
// The Make action: one request of six inputs, checked, then built from start to end.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "builder/build_progress.h"
#include "device/host_files.h"
#include "platform/exclude_patterns.h"

namespace dovrel {

// What the user chose of the volume beyond the six inputs, each as typed (a size as "15MiB", a
// byte as "0xFF"). Left empty, the volume is what the target size and the start offset make it,
// laid out as it always was; builder/volume_geometry reads and checks them.
struct VolumeChoices {
  std::string volume_size;      // the volume's exact size, or "auto": the smallest that fits
  std::string headroom;         // free space an automatic size keeps besides the tree
  std::string cluster_size;     // bytes, a power of two from 512 to 65536
  std::string fat_type;         // "12", "16" or "32"
  std::string fats;             // "1" or "2"
  std::string root_entries;     // FAT12/16
  std::string volume_id;        // the serial number, hexadecimal
  std::string fill;             // the byte of the sectors that hold nothing
  std::string align;            // the FAT and the data area start on multiples of this size
  std::string partition_table;  // "mbr": a disk image with the volume in its one partition
};

// The six inputs, exactly as the user entered them, what the command line adds, and the host
// the build works on.
struct ImageBuildRequest {
  std::string source_folder;
  std::string output_file;
  std::string target_size_text;
  bool add_checksum = false;
  std::string volume_label;
  std::string start_offset_text;
  // The output holds the whole volume its boot sector declares, the tail never written a hole
  // (the checksum, when added, behind it); off, it is cut behind its last written sector.
  bool full_size = false;
  ExcludePatterns excludes{};  // host entries left out of the volume
  VolumeChoices volume{};
  // What the build does to the host's files goes through this; none: the real host. A test hands
  // in a stand-in that fails or waits on purpose.
  std::shared_ptr<HostFileSystem> host_files{};
};

enum class MessageKind { Error, Information };

// How the build talks to the user: each call shows one message and returns once it is seen.
class BuildNotifier {
 public:
  virtual ~BuildNotifier() = default;
  virtual void notify(MessageKind kind, const std::string& text) = 0;
  // The build was stopped on the front end's request; no image was written.
  virtual void stopped(const std::string& text) { notify(MessageKind::Information, text); }
  // A remark on the way that asks nothing of the user (leftovers of killed builds were removed);
  // a generated image's summary says the same, so a front end may leave it out.
  virtual void remark(const std::string& /*text*/) {}
  // A host write error that the image device reports at once, before the build goes on (a
  // warning box in the dialogs); standard error unless a front end shows it.
  virtual void warn(const std::string& text);
};

// The fourteen target memory sizes, in MiB, in the order the dialog lists them.
inline constexpr std::int32_t TargetSizes[] = {4,    8,    16,   32,   64,    128,   256,
                                               512,  1024, 2048, 4096, 8192, 16384, 32768};

// Validates the request and runs the build. True only when the image was generated.
bool make_image(const ImageBuildRequest& request, BuildNotifier& notifier);
// The same, followed by `progress` and stopped by it when it asks (either may be null); a
// generated image's summary goes to `summary` when given.
BuildOutcome make_image(const ImageBuildRequest& request, BuildNotifier& notifier,
                        BuildProgress* progress, BuildSummary* summary);

// Why the volume cannot store `label` exactly as typed, in words that follow the label, e.g.
// "holds a character that code page 437 lacks" or "can not be stored: it is longer than 11
// characters". Empty when it can.
std::string volume_label_problem(const std::string& label);

// What the build says when it was stopped.
std::string stopped_text(const std::string& output_file);
// What the build says when it removed `count` leftover temporary images beside the output.
std::string stale_images_text(std::uint64_t count, const std::string& output_file);

// Leading white space, an optional sign, then decimal digits up to the first other character;
// no leading digit gives 0. No value when the number does not fit 32 bits.
std::optional<std::int32_t> parse_decimal(std::string_view text);

// The drive and folder part of an output path without its last character, as the host C
// runtime's path split gives it ("C:\data\nand.img" gives "C:\data"; "nand.img" gives "").
std::string output_folder(std::string_view output_file);

// Cluster size in bytes for a usable size in MiB (compared unsigned); 0 lets the formatter choose.
std::uint32_t cluster_size_for(std::int32_t usable_mib);

// usable_mib = target - target / 50 - offset.
std::int64_t usable_mib_for(std::int32_t target_mib, std::int32_t offset_mib);

struct TreePlan;
// The smallest of TargetSizes whose volume, at that start offset, holds the planned tree (its
// files and folders, with the cluster size and layout that size gets); none when none does.
std::optional<std::int32_t> smallest_target_for(const TreePlan& plan, std::int32_t offset_mib);
// The same in words, said after "Not enuough Free Space".
std::string target_size_hint(const TreePlan& plan, std::int32_t offset_mib);

}  // namespace dovrel
