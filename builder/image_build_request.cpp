#include "builder/image_build_request.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <limits>

#include "builder/disk_image.h"
#include "builder/tree_import.h"
#include "builder/volume_geometry.h"
#include "device/image_device.h"
#include "fat/boot_sector_layout.h"
#include "fat/dir_cursor.h"
#include "fat/fat_chain.h"
#include "fat/fat_geometry.h"
#include "fat/fat_volume.h"
#include "fat/oem_text.h"
#include "fat/partition_table.h"
#include "fat/volume_label.h"
#include "fat/volume_mount.h"
#include "format/volume_formatter.h"
#include "platform/clock.h"
#include "platform/folder_listing.h"
#include "platform/host_file.h"
#include "platform/host_names.h"
#include "platform/message_text.h"
#include "platform/visible_text.h"

namespace dovrel {

namespace {


// The folder part of a path with its trailing separator ("" when it has none), so that a name
// put behind it lands beside the file.
std::string folder_prefix(const std::string& path) {
  std::size_t end = path.find_last_of("\\/");
#ifdef _WIN32
  if (end == std::string::npos && path.size() >= 2 && path[1] == ':') end = 1;
#endif
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// The folder a file of that path would be placed in.
std::string folder_of(const std::string& path) {
  const std::string prefix = folder_prefix(path);
  return prefix.empty() ? std::string(".") : prefix;
}

// Why the volume cannot store a label exactly, in the user's words.
std::string label_problem_text(const LabelCheck& check, const std::string& oem_label) {
  // A DEL or another control character would be invisible between the quotes.
  const std::string character =
      quoted(visible_text(oem_to_host_text(std::string_view(oem_label).substr(check.at, 1))));
  switch (check.problem) {
    case LabelProblem::None: break;
    case LabelProblem::ControlCharacter: return "it holds a control character";
    case LabelProblem::NoCapital:
      return "the capital of " + character + " is not in code page 437";
    case LabelProblem::Refused: return "a volume label can not hold " + character;
    case LabelProblem::TooLong: return "it is longer than 11 characters";
    case LabelProblem::DeletedMark:
      return "its first character would mark the label as deleted";
  }
  return {};
}

std::string size_list() {
  std::string list;
  for (std::int32_t size : TargetSizes) {
    if (!list.empty()) list += ", ";
    list += std::to_string(size);
  }
  return list;
}

}  // namespace

std::optional<std::int32_t> parse_decimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) {
      return std::nullopt;
    }
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max() ||
      value < std::numeric_limits<std::int32_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::string output_folder(std::string_view output_file) {
  std::string_view rest = output_file;
  std::string drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = std::string(rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  const std::size_t last_separator = rest.find_last_of("\\/");
  std::string folder = drive;
  if (last_separator != std::string_view::npos) folder += rest.substr(0, last_separator + 1);
  if (!folder.empty()) folder.pop_back();
  return folder;
}

std::uint32_t cluster_size_for(std::int32_t usable_mib) {
  const auto mib = static_cast<std::uint32_t>(usable_mib);
  if (mib <= 64) return 512;
  if (mib <= 128) return 1024;
  if (mib <= 256) return 2048;
  if (mib <= 8192) return 4096;
  if (mib <= 16384) return 8192;
  if (mib <= 32768) return 16384;
  return 0;
}

std::int64_t usable_mib_for(std::int32_t target_mib, std::int32_t offset_mib) {
  return static_cast<std::int64_t>(target_mib) - target_mib / 50 - offset_mib;
}

void BuildNotifier::warn(const std::string& text) { std::cerr << text << '\n'; }

std::string stopped_text(const std::string& output_file) {
  return "The build was stopped; " + quoted(output_file) + " was not written.";
}

std::string volume_label_problem(const std::string& label) {
  const std::optional<std::string> oem_label = host_text_to_oem(label);
  if (!oem_label) return "holds a character that code page 437 lacks";
  if (const LabelCheck check = check_volume_label(*oem_label); check.problem != LabelProblem::None) {
    return "can not be stored: " + label_problem_text(check, *oem_label);
  }
  return {};
}

std::string stale_images_text(std::uint64_t count, const std::string& output_file) {
  return "Removed " + std::to_string(count) +
         (count == 1 ? " temporary image" : " temporary images") +
         " (.dovrel-*.tmp) that builds which did not finish had left beside " +
         quoted(output_file) + ".";
}

bool make_image(const ImageBuildRequest& request, BuildNotifier& notifier) {
  return make_image(request, notifier, nullptr, nullptr) == BuildOutcome::Generated;
}


namespace {


// The first reason the request can not be built, found before any file is touched; else the
// volume's geometry the request asks for.
GeometryResult check_request(const ImageBuildRequest& request) {
  const std::string& output_file = request.output_file;
  if (request.source_folder.empty()) {
    return BuildProblem{BuildError::InvalidRequest, "Please select source directory!", {}};
  }
  if (output_file.empty()) {
    return BuildProblem{BuildError::InvalidRequest, "Please select output file !", {}};
  }
  if (output_folder(output_file) == request.source_folder) {
    return BuildProblem{BuildError::OutputInSource,
                        "Error : Please select other Directory for destination! The output file " +
                            quoted(escaped_host_text(output_file)) + " lies in the source directory.",
                        output_file};
  }

  // Every further check also runs before any file is touched: a build that cannot succeed must
  // not leave an empty or half-made image behind.
  // A volume of an exact size, or the smallest that fits, has no target size or start offset.
  const bool sized_by_volume = !request.volume.volume_size.empty();
  const bool smallest_target = request.target_size_text == "auto";
  const auto target_mib = parse_decimal(request.target_size_text);
  if (!sized_by_volume && !smallest_target &&
      (!target_mib || std::find(std::begin(TargetSizes), std::end(TargetSizes), *target_mib) ==
                          std::end(TargetSizes))) {
    return BuildProblem{BuildError::InvalidRequest,
                        "Target memory size " + quoted(request.target_size_text) + " is not one of " +
                            size_list() + " Mbyte!",
                        {}};
  }
  const auto offset_mib = parse_decimal(request.start_offset_text);
  if (!sized_by_volume && (!offset_mib || *offset_mib < 0)) {
    return BuildProblem{BuildError::InvalidRequest,
                        "Start offset " + quoted(request.start_offset_text) + " is out of range!", {}};
  }
  if (!sized_by_volume && !smallest_target && usable_mib_for(*target_mib, *offset_mib) <= 0) {
    return BuildProblem{BuildError::NoSpace,
                        "Start offset of " + std::to_string(*offset_mib) +
                            " Mbyte leaves no room for a volume on a " + std::to_string(*target_mib) +
                            " Mbyte memory (2% invalid block is considered)!",
                        {}};
  }
  const std::string source = absolute_host_path(request.source_folder);
  std::string cause;
  switch (host_folder_state(request.source_folder, &cause)) {
    case HostFolderState::Folder:
      break;
    case HostFolderState::Missing:
      return BuildProblem{BuildError::SourceMissing,
                          "Source directory " + quoted(source) + " does not exist!", source};
    case HostFolderState::NotAFolder:
      return BuildProblem{BuildError::SourceMissing,
                          "Source directory " + quoted(source) + " is not a directory!", source};
    case HostFolderState::Unreachable:
      return BuildProblem{BuildError::SourceUnreadable,
                          "Source directory " + quoted(source) + " can not be opened: " + cause,
                          source};
  }
  // The text comparison above misses other spellings and deeper folders. An output inside the
  // tree would be overwritten while the import walks it, or copied into itself: whatever file
  // it names, a source file would be lost.
  const std::optional<std::string> target = follow_host_links(output_file);
  for (const std::string& output : {output_file, target.value_or(output_file)}) {
    if (host_folder_within(folder_of(output), request.source_folder)) {
      const std::string shown = absolute_host_path(output);
      return BuildProblem{BuildError::OutputInSource,
                          "Output file " + quoted(shown) + " lies inside the source directory " +
                              quoted(source) + "!",
                          shown};
    }
  }
  if (const std::string problem = volume_label_problem(request.volume_label); !problem.empty()) {
    return BuildProblem{BuildError::LabelRefused,
                        "Volume label " + quoted(request.volume_label) + " " + problem + "!", {}};
  }
  GeometryResult geometry = read_volume_geometry(request);
  if (!geometry) return geometry;
  // Every file and folder would otherwise be stamped with the current time: a build that was
  // asked to be reproducible would quietly not be.
  if (std::string problem = source_date_epoch_problem(); !problem.empty()) {
    return BuildProblem{BuildError::InvalidRequest, std::move(problem), {}};
  }
  return geometry;
}

// The new image is built in a file of its own beside the output, and takes the output's place
// only once it is whole. Whatever ends the build before that (a refused step, a host error, an
// exception) closes the device and removes the file, so that the old output stays as it was
// and no half-made image is left for someone to flash.
struct TemporaryImage {
  explicit TemporaryImage(HostFileSystem& host) : host(host) {}
  HostFileSystem& host;
  std::string path;
  // A second handle on the file, so that it stays held (locked on Linux) from the close of the
  // device until it has taken the output's place: no other build's clean-up takes it for a
  // leftover meanwhile.
  HostFile hold;
  bool placed = false;
  // The device on the file and the volume on it: this build's own, dropped with it.
  std::unique_ptr<ImageDevice> device;
  FatVolume volume;
  TemporaryImage(const TemporaryImage&) = delete;
  TemporaryImage& operator=(const TemporaryImage&) = delete;
  ~TemporaryImage() {
    device.reset();
    if (!path.empty() && !placed) host.remove(path);
  }
};

// What the finished volume holds, read before the device is closed. Counting the free clusters
// must not change the image: the count is put back as the volume had it, so that no later sync
// writes a free count the build itself would not have written.
void summarise_volume(const TreeImporter& importer, TemporaryImage& image, BuildSummary& summary) {
  summary.files = importer.files;
  summary.folders = importer.folders;
  summary.bytes_copied = importer.bytes;
  FatVolume& volume = image.volume;
  summary.fat_type = fat_kind_name(static_cast<FatKind>(volume.fat_kind));
  summary.cluster_bytes = static_cast<std::uint32_t>(volume.cluster_sectors) * SectorSize;
  summary.fat_copies = volume.fat_copies;
  summary.root_entries = volume.root_entry_count;
  summary.reserved_sectors = volume.fat_start - volume.volume_start;
  summary.fat_sectors = volume.fat_sectors;
  summary.data_start = volume.data_start - volume.volume_start;
  const std::uint32_t clusters = volume.fat_entry_count >= 2 ? volume.fat_entry_count - 2 : 0;
  const std::uint32_t kept_free = volume.free_clusters;
  const std::uint8_t kept_state = volume.info_state;
  std::uint32_t free_clusters = 0;
  if (count_free_clusters(volume, free_clusters) == Ok) {
    summary.clusters_free = free_clusters;
    summary.clusters_used = clusters - std::min(clusters, free_clusters);
  }
  volume.free_clusters = kept_free;
  volume.info_state = kept_state;
  if (image.device) {
    summary.image_bytes = cut_output_bytes(*image.device);
    std::uint8_t boot_sector[SectorSize];
    if (image.device->read_sectors(boot_sector, volume.volume_start) == DeviceOk) {
      summary.volume_id = boot::serial(volume.fat_kind == Fat32).load(boot_sector);
    }
  }
  summary.image_bytes_with_checksum = summary.image_bytes + ChecksumBytes;
}

// The finished temporary image, cut behind its last written sector and perhaps followed by
// the checksum, made to hold the whole volume its boot sector declares when `full_size` is set:
// its length is set, so the tail is a hole where the host has them and never written zeros, and
// the checksum moves behind the volume (zero words add nothing: its value stays the cut image's).
// On a disk image the volume, and so its boot sector, starts `volume_start` sectors into the file.
// Gives the file's length and the volume's declared sectors; a host failure is raised.
void finish_output(TemporaryImage& image, std::uint32_t volume_start, bool full_size,
                   bool with_checksum, std::uint64_t& file_bytes, std::uint64_t& volume_sectors) {
  // Where the host keeps the finished image held (Linux), that handle is the only way in: the
  // file's lock refuses a second open. Elsewhere the file is opened again.
  HostFile reopened;
  if (!image.hold.is_open()) {
    HostExpected<HostFile> opened =
        image.host.open(image.path, full_size ? HostFile::Mode::Hold : HostFile::Mode::Read);
    if (!opened) throw HostFileError(image.path, opened.problem().text);
    reopened = std::move(*opened);
  }
  HostFile& file = image.hold.is_open() ? image.hold : reopened;
  std::uint8_t boot[SectorSize] = {};
  file.read_at(std::uint64_t{volume_start} * SectorSize, boot, SectorSize);
  volume_sectors = boot::declared_sectors(boot);
  file_bytes = file.length();
  const std::uint64_t volume_bytes = (volume_start + volume_sectors) * SectorSize;
  const std::uint64_t cut_bytes = with_checksum && file_bytes >= ChecksumBytes ? file_bytes - ChecksumBytes : file_bytes;
  if (full_size && volume_bytes > cut_bytes) {
    std::uint8_t sum[ChecksumBytes] = {};
    if (with_checksum) {
      if (file.read_at(cut_bytes, sum, ChecksumBytes) != ChecksumBytes) {
        throw HostFileError(file.path(), "the checksum behind the image could not be read back");
      }
      file.set_length(cut_bytes);
    }
    file.set_length(volume_bytes);
    if (with_checksum) file.write_at(volume_bytes, sum, ChecksumBytes);
    file_bytes = volume_bytes + (with_checksum ? ChecksumBytes : 0);
  }
}

}  // namespace

std::optional<std::int32_t> smallest_target_for(const TreePlan& plan, std::int32_t offset_mib) {
  return smallest_target_for(plan, offset_mib, VolumeGeometry{});
}


std::string target_size_hint(const TreePlan& plan, std::int32_t offset_mib) {
  if (const std::optional<std::int32_t> target = smallest_target_for(plan, offset_mib)) {
    return "the smallest target size that holds the whole tree is " + std::to_string(*target) +
           " MiB (at a start offset of " + std::to_string(offset_mib) + " MiB)";
  }
  if (plan.file_of_4_gib) return "no target size holds the whole tree: it has a file of 4 GiB or more";
  return "no target size up to " + std::to_string(std::end(TargetSizes)[-1]) +
         " MiB holds the whole tree (at a start offset of " + std::to_string(offset_mib) + " MiB)";
}

namespace {

using PhaseResult = Expected<void, BuildError>;

// Shows the problem that ended a build and answers how it ended.
BuildOutcome report(const BuildProblem& problem, BuildNotifier& notifier, BuildSummary* summary) {
  if (summary) summary->error_kind = problem.kind;
  if (problem.kind == BuildError::Stopped) {
    notifier.stopped(problem.text);
    return BuildOutcome::Stopped;
  }
  notifier.notify(MessageKind::Error, problem.text);
  return BuildOutcome::Failed;
}

// One build of a checked request, one method per phase in the order they run. A phase answers
// the problem it met, where it met it; the build ends there and shows it once. A host error
// that a phase does not expect escapes as it is.
class ImageBuild {
 public:
  ImageBuild(const ImageBuildRequest& request, const VolumeGeometry& geometry,
             BuildNotifier& notifier, BuildProgress* progress, BuildSummary* summary)
      : request_(request),
        notifier_(notifier),
        progress_(progress),
        summary_(summary),
        host_(request.host_files ? *request.host_files : real_host_files()),
        geometry_(geometry),
        target_mib_(parse_decimal(request.target_size_text).value_or(0)),
        offset_mib_(parse_decimal(request.start_offset_text).value_or(0)) {
    if (geometry_.volume_sectors != 0 || geometry_.smallest_volume) {
      target_mib_ = 0;
      offset_mib_ = 0;
    }
    size_volume(geometry_.volume_sectors != 0
                    ? geometry_.volume_sectors
                    : static_cast<std::uint64_t>(std::max<std::int64_t>(0, usable_mib_for(target_mib_, offset_mib_))) * 2048u);
  }

  BuildOutcome run() {
    PhaseResult done = plan();
    if (done) done = open_output();
    if (done) done = in_temporary_image([this] { return write_image(); });
    if (done) done = place();
    if (done) return BuildOutcome::Generated;
    return report(done.problem(), notifier_, summary_);
  }

 private:
  BuildProblem stopped() const {
    return {BuildError::Stopped, stopped_text(request_.output_file), request_.output_file};
  }
  BuildProblem cannot_create(const std::string& cause) const {
    return {BuildError::OutputUnwritable,
            "can not create " + quoted(request_.output_file) + ": " + cause, request_.output_file};
  }
  BuildProblem cannot_write(const std::string& what) const {
    return {BuildError::OutputUnwritable, "can not write " + quoted(request_.output_file) + ": " + what,
            request_.output_file};
  }

  void size_volume(std::uint64_t sectors) {
    volume_sectors_ = sectors;
    usable_mib_ = static_cast<std::int32_t>(sectors / 2048);
  }

  // A size left to the build is the smallest that holds the tree the plan found.
  PhaseResult choose_size() {
    if (geometry_.smallest_target) {
      const auto target = smallest_target_for(plan_, offset_mib_, geometry_);
      if (!target) return no_size_fits("target size up to " + std::to_string(std::end(TargetSizes)[-1]) + " MiB");
      target_mib_ = *target;
      size_volume(static_cast<std::uint64_t>(usable_mib_for(target_mib_, offset_mib_)) * 2048u);
    } else if (geometry_.smallest_volume) {
      const auto sectors = smallest_volume_for(plan_, geometry_);
      if (!sectors) return no_size_fits("FAT volume");
      size_volume(*sectors);
    } else {
      return {};
    }
    if (auto layout = plan_geometry(geometry_, volume_sectors_); !layout) {
      return std::move(layout).problem();
    }
    return {};
  }
  BuildProblem no_size_fits(const std::string& what) const {
    std::string text = "Not enuough Free Space: no " + what + " holds the whole tree";
    if (geometry_.headroom_bytes != 0) {
      text += " with " + std::to_string(geometry_.headroom_bytes) + " bytes of headroom";
    }
    if (plan_.file_of_4_gib) text += " (it has a file of 4 GiB or more)";
    return {BuildError::NoSpace, std::move(text), request_.source_folder};
  }

  // The phases that write the temporary image, each on what the one before left.
  PhaseResult write_image() {
    PhaseResult done = format();
    if (done) done = label();
    if (done) done = import();
    if (done) done = finish();
    return done;
  }

  // The temporary file is no name the user knows: a host error while it is written names the
  // output instead.
  template <typename Phases>
  PhaseResult in_temporary_image(Phases phases) {
    try {
      return phases();
    } catch (const HostFileError& failure) {
      if (failure.path() == image_.path) {
        throw HostFileError(request_.output_file, failure.description());
      }
      throw;
    }
  }

  // One walk of the source before the output is touched: every name the volume can not store
  // is reported at once, and the figures for a tree that does not fit are at hand.
  PhaseResult plan() {
    const std::string planned_output_folder =
        output_folder(host_.follow_links(request_.output_file, nullptr).value_or(request_.output_file));
    if (!plan_tree(absolute_host_path(request_.source_folder), progress_, plan_,
                   request_.excludes.empty() ? nullptr : &request_.excludes,
                   absolute_host_path(planned_output_folder.empty() ? "." : planned_output_folder))) {
      return stopped();
    }
    if (std::string names = name_problems_text(plan_); !names.empty()) {
      return BuildProblem{BuildError::NameRefused, std::move(names), request_.source_folder};
    }
    if (PhaseResult sized = choose_size(); !sized) return sized;
    if (progress_) progress_->started(progress_->wants_totals() ? plan_.totals : BuildTotals{});
    return {};
  }

  // Where the output lands, the older output held, and the temporary image created beside it
  // with the device on it.
  PhaseResult open_output() {
    // A link named as the output is written through, as before: its target gets the new image.
    std::string cause;
    const std::optional<std::string> output = host_.follow_links(request_.output_file, &cause);
    if (!output) return cannot_create(cause);
    output_ = *output;
    // A name that leads to something, but to no path of a folder (/dev/stdout into a pipe leads
    // to "pipe:[…]"), is opened as it is named, for the true cause: no regular file.
    if (host_.file_length(request_.output_file) && !host_.exists(output_)) {
      const HostExpected<HostFile> probe = host_.open(request_.output_file, HostFile::Mode::Hold);
      if (!probe) return cannot_create(probe.problem().text);
    }
    // An existing output is checked as if it were opened for writing, and held until the new
    // image replaces it: a folder, a file that may not be written or one another program holds
    // is refused, as when it was written in place.
    if (host_.exists(output_)) {
      HostExpected<HostFile> held = host_.open(output_, HostFile::Mode::Hold);
      if (!held) return cannot_create(held.problem().text);
      old_output_ = std::move(*held);
    }

    // Builds that were killed (or lost their power) left their temporary images here; a
    // running build holds its own, so only the leftovers go.
    stale_images_removed_ = host_.remove_stale_images(folder_prefix(output_));
    if (stale_images_removed_ != 0) {
      notifier_.remark(stale_images_text(stale_images_removed_, request_.output_file));
    }

    HostExpected<HostFile> created = host_.create_temporary(folder_prefix(output_));
    if (!created) return cannot_create(created.problem().text);
    HostFile created_file = std::move(*created);
    image_.path = created_file.path();
    image_.hold = created_file.share_hold();
    return in_temporary_image([&]() -> PhaseResult {
      image_.device =
          open_disk_image(host_.image_store(std::move(created_file), request_.output_file),
                          static_cast<std::uint32_t>(volume_sectors_), geometry_, request_.full_size);
      image_.device->warning_sink = [this](const std::string& text) { notifier_.warn(text); };
      return {};
    });
  }

  PhaseResult format() {
    ImageDevice& device = *image_.device;
    register_volume(image_.volume, &device);  // nothing to mount yet; the formatter unmounts anyway
    const FormatChoices choices = format_choices(geometry_, volume_sectors_);
    const std::uint32_t cluster_bytes = choices.cluster_bytes;
    const FsResult formatted = format_volume(image_.volume, choices);
    if (formatted == DiskError) {
      // The layout fitted; the host refused a write (its cause was shown by the device).
      return cannot_write("formatting failed (" + std::string(fs_result_name(formatted)) + ")!");
    }
    if (formatted != Ok) {
      std::string text = "No FAT volume fits in " + std::to_string(usable_mib_) + " Mbyte";
      if (cluster_bytes != 0) text += " with clusters of " + std::to_string(cluster_bytes) + " bytes";
      text += " (" + std::string(fs_result_name(formatted)) + ")!";
      return BuildProblem{BuildError::NoSpace, std::move(text), request_.output_file};
    }
    // The engine's many small writes are held back and written out, joined, at the close.
    set_write_behind(device, true);
    return {};
  }

  PhaseResult label() {
    // The label was checked before the build: the engine stores it as typed.
    const std::string label = host_text_to_oem(request_.volume_label).value_or(std::string());
    const FsResult labelled = set_volume_label(image_.volume, label.c_str());
    if (labelled != Ok) {
      return cannot_write("the volume label " + quoted(request_.volume_label) +
                          " could not be stored (" + fs_result_name(labelled) + ")!");
    }
    return {};
  }

  PhaseResult import() {
    importer_.volume = &image_.volume;
    importer_.device = image_.device.get();
    importer_.progress = progress_;
    importer_.space_hint = target_size_hint(plan_, offset_mib_);
    importer_.source_root = absolute_host_path(request_.source_folder);
    const std::string folder = output_folder(output_);
    importer_.output_folder = absolute_host_path(folder.empty() ? "." : folder);
    for (const auto& [path, text] :
         {std::pair{output_, "the output file " + quoted(escaped_host_text(request_.output_file))},
          std::pair{image_.path,
                    "the image being built for " + quoted(escaped_host_text(request_.output_file))}}) {
      TreeImporter::HeldFile held{{}, text};
      if (host_folder_identity(path, held.identity.first, held.identity.second)) {
        importer_.held_files.push_back(std::move(held));
      }
    }
    if (!request_.excludes.empty()) importer_.excludes = &request_.excludes;

    if (!import_tree(importer_, absolute_host_path(request_.source_folder), u"")) {
      if (importer_.stopped) return stopped();
      // Every failure of the import names its kind where it is raised.
      return BuildProblem{importer_.error_kind.value_or(BuildError::Internal),
                          importer_.error_text, {}};
    }
    return {};
  }

  // The device closed with the checksum, the file given its final length, the summary filled.
  PhaseResult finish() {
    ImageDevice& device = *image_.device;
    // A step may go on past a failed write (the formatter does for the FAT32 backups); an image
    // that lacks a sector is not whole, whatever the steps answered.
    if (device.write_failed) return cannot_write("a sector of the image could not be written!");
    if (summary_) {
      summarise_volume(importer_, image_, *summary_);
      summary_->stale_images_removed = stale_images_removed_;
    }
    if (progress_) progress_->advanced(importer_.bytes, {});
    if (!write_master_boot_record(device, image_.volume)) {
      return cannot_write("the partition table could not be written!");
    }
    std::uint32_t checksum = 0;
    const auto stop_asked = [this] { return progress_ && progress_->stop_requested(); };
    try {
      if (!close_image_device(device, request_.add_checksum, stop_asked, &checksum)) {
        return stopped();
      }
    } catch (const HostFileError& failure) {
      // A held-back write of a file's bytes that failed only now: that file lost its bytes.
      if (device.writes.lost() && !device.writes.lost()->source.empty()) {
        const std::string& source = device.writes.lost()->source;
        return BuildProblem{BuildError::OutputUnwritable,
                            "can not write " + quoted(source) +
                                " into the volume: " + failure.description(),
                            source};
      }
      throw;
    }
    std::uint64_t file_bytes = 0;
    std::uint64_t volume_sectors = 0;
    if (request_.full_size || summary_) {
      finish_output(image_, device.base_sector, request_.full_size, request_.add_checksum,
                    file_bytes, volume_sectors);
    }
    if (summary_) {
      BuildSummary& summary = *summary_;
      summary.checksum_added = request_.add_checksum;
      summary.checksum = request_.add_checksum ? checksum : 0;
      summary.target_mib = target_mib_;
      summary.offset_mib = offset_mib_;
      summary.usable_mib = usable_mib_;
      summary.label = request_.volume_label;
      summary.declared_sectors = volume_sectors;
      summary.full_size = request_.full_size;
      summary.output_bytes = file_bytes;
      // A full-size output holds the whole volume: its length is the one written, not the cut.
      if (request_.full_size) {
        summary.image_bytes = file_bytes - (request_.add_checksum ? ChecksumBytes : 0);
        summary.image_bytes_with_checksum = summary.image_bytes + ChecksumBytes;
      }
      summary.excluded = importer_.excluded;
      if (geometry_.partitioned) {
        summary.partition_start = device.base_sector;
        summary.partition_type =
            partition_type_for(static_cast<FatKind>(image_.volume.fat_kind), device.base_sector,
                               static_cast<std::uint32_t>(volume_sectors));
      }
      summary.size_chosen = geometry_.smallest_target ? "target"
                            : geometry_.smallest_volume ? "volume"
                                                        : "";
    }
    return {};
  }

  // The whole image takes the output's place.
  PhaseResult place() {
    if (old_output_.is_open()) {
      host_.copy_permissions(output_, image_.path);
      old_output_.close();  // Windows replaces no file that is held open
    }
    if (const HostExpected<void> replaced = host_.replace(image_.path, output_); !replaced) {
      return cannot_create(replaced.problem().text);
    }
    image_.placed = true;
    notifier_.notify(MessageKind::Information, quoted(request_.output_file) + " was generated");
    return {};
  }

  const ImageBuildRequest& request_;
  BuildNotifier& notifier_;
  BuildProgress* progress_;
  BuildSummary* summary_;
  HostFileSystem& host_;
  const VolumeGeometry geometry_;
  std::int32_t target_mib_;
  std::int32_t offset_mib_;
  std::int32_t usable_mib_ = 0;
  std::uint64_t volume_sectors_ = 0;
  TreePlan plan_;
  std::string output_;  // where the output lands, links followed
  HostFile old_output_;
  std::size_t stale_images_removed_ = 0;
  // Declared after the older output: the temporary image goes (and is removed) first.
  TemporaryImage image_{host_};
  TreeImporter importer_;
};

}  // namespace

BuildOutcome make_image(const ImageBuildRequest& request, BuildNotifier& notifier,
                        BuildProgress* progress, BuildSummary* summary) {
  const GeometryResult geometry = check_request(request);
  if (!geometry) return report(geometry.problem(), notifier, summary);
  return ImageBuild(request, *geometry, notifier, progress, summary).run();
}

}  // namespace dovrel
