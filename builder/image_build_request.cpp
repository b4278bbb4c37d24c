#include "builder/image_build_request.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <limits>

#include "builder/tree_import.h"
#include "device/image_device.h"
#include "fat/oem_text.h"
#include "fat/boot_sector_layout.h"
#include "fat/dir_cursor.h"
#include "fat/fat_chain.h"
#include "fat/fat_volume.h"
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

bool build_image(const ImageBuildRequest& request, BuildNotifier& notifier) {
  return build_image(request, notifier, nullptr, nullptr) == BuildOutcome::Generated;
}

BuildOutcome make_image(const ImageBuildRequest& request, BuildNotifier& notifier,
                        BuildProgress* progress, BuildSummary* summary) {
  const auto failed = [summary](const char* kind) {
    if (summary) summary->error_kind = kind;
    return BuildOutcome::Failed;
  };
  if (request.source_folder.empty()) {
    notifier.notify(MessageKind::Error, "Please select source directory!");
    return failed(build_error::InvalidRequest);
  }
  if (request.output_file.empty()) {
    notifier.notify(MessageKind::Error, "Please select output file !");
    return failed(build_error::InvalidRequest);
  }
  if (output_folder(request.output_file) == request.source_folder) {
    notifier.notify(MessageKind::Error,
                    "Error : Please select other Directory for destination! The output file " +
                        quoted(escaped_host_text(request.output_file)) +
                        " lies in the source directory.");
    return failed(build_error::OutputInSource);
  }

  // Every further check also runs before any file is touched: a build that cannot succeed must
  // not leave an empty or half-made image behind.
  const auto target_mib = parse_decimal(request.target_size_text);
  if (!target_mib || std::find(std::begin(TargetSizes), std::end(TargetSizes), *target_mib) ==
                         std::end(TargetSizes)) {
    notifier.notify(MessageKind::Error, "Target memory size " + quoted(request.target_size_text) +
                                            " is not one of " + size_list() + " Mbyte!");
    return failed(build_error::InvalidRequest);
  }
  const auto offset_mib = parse_decimal(request.start_offset_text);
  if (!offset_mib || *offset_mib < 0) {
    notifier.notify(MessageKind::Error,
                    "Start offset " + quoted(request.start_offset_text) + " is out of range!");
    return failed(build_error::InvalidRequest);
  }
  if (usable_mib_for(*target_mib, *offset_mib) <= 0) {
    notifier.notify(MessageKind::Error,
                    "Start offset of " + std::to_string(*offset_mib) +
                        " Mbyte leaves no room for a volume on a " + std::to_string(*target_mib) +
                        " Mbyte memory (2% invalid block is considered)!");
    return failed(build_error::NoSpace);
  }
  const std::string source = absolute_host_path(request.source_folder);
  std::string cause;
  switch (host_folder_state(request.source_folder, &cause)) {
    case HostFolderState::Folder:
      break;
    case HostFolderState::Missing:
      notifier.notify(MessageKind::Error, "Source directory " + quoted(source) + " does not exist!");
      return failed(build_error::SourceMissing);
    case HostFolderState::NotAFolder:
      notifier.notify(MessageKind::Error,
                      "Source directory " + quoted(source) + " is not a directory!");
      return failed(build_error::SourceMissing);
    case HostFolderState::Unreachable:
      notifier.notify(MessageKind::Error,
                      "Source directory " + quoted(source) + " can not be opened: " + cause);
      return failed(build_error::SourceUnreadable);
  }
  // The text comparison above misses other spellings and deeper folders. An output inside the
  // tree would be overwritten while the import walks it, or copied into itself: whatever file
  // it names, a source file would be lost.
  const std::optional<std::string> target = follow_host_links(request.output_file);
  for (const std::string& output : {request.output_file, target.value_or(request.output_file)}) {
    if (host_folder_within(folder_of(output), request.source_folder)) {
      notifier.notify(MessageKind::Error, "Output file " + quoted(absolute_host_path(output)) +
                                              " lies inside the source directory " +
                                              quoted(source) + "!");
      return failed(build_error::OutputInSource);
    }
  }
  if (const std::string problem = volume_label_problem(request.volume_label); !problem.empty()) {
    notifier.notify(MessageKind::Error,
                    "Volume label " + quoted(request.volume_label) + " " + problem + "!");
    return failed(build_error::LabelRefused);
  }
  // Every file and folder would otherwise be stamped with the current time: a build that was
  // asked to be reproducible would quietly not be.
  if (const std::string problem = source_date_epoch_problem(); !problem.empty()) {
    notifier.notify(MessageKind::Error, problem);
    return failed(build_error::InvalidRequest);
  }
  return build_image(request, notifier, progress, summary);
}

namespace {

// The new image is built in a file of its own beside the output, and takes the output's place
// only once it is whole. Whatever ends the build before that (a refused step, a host error, an
// exception) closes the device and removes the file, so that the old output stays as it was
// and no half-made image is left for someone to flash.
struct TemporaryImage {
  std::string path;
  // A second handle on the file, so that it stays held (locked on Linux) from the close of the
  // device until it has taken the output's place: no other build's clean-up takes it for a
  // leftover meanwhile.
  HostFile hold;
  bool placed = false;
  // The device on the file and the volume on it: this build's own, dropped with it.
  std::unique_ptr<ImageDevice> device;
  FatVolume volume;
  TemporaryImage() = default;
  TemporaryImage(const TemporaryImage&) = delete;
  TemporaryImage& operator=(const TemporaryImage&) = delete;
  ~TemporaryImage() {
    device.reset();
    if (!path.empty() && !placed) remove_host_file(path);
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
  switch (volume.fat_kind) {
    case Fat12: summary.fat_type = "FAT12"; break;
    case Fat16: summary.fat_type = "FAT16"; break;
    case Fat32: summary.fat_type = "FAT32"; break;
    default: break;
  }
  summary.cluster_bytes = static_cast<std::uint32_t>(volume.cluster_sectors) * SectorSize;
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
    summary.image_bytes =
        (static_cast<std::uint64_t>(image.device->highest_sector()) + 1) * DeviceSectorSize;
  }
  summary.image_bytes_with_checksum = summary.image_bytes + ChecksumBytes;
}

// The finished temporary image, cut behind its last written sector and perhaps followed by
// the checksum, made to hold the whole volume its boot sector declares when `full_size` is set:
// its length is set, so the tail is a hole where the host has them and never written zeros, and
// the checksum moves behind the volume (zero words add nothing: its value stays the cut image's).
// Gives the file's length and the volume's declared sectors; a host failure is raised.
void finish_output(TemporaryImage& image, bool full_size, bool with_checksum,
                   std::uint64_t& file_bytes, std::uint64_t& volume_sectors) {
  // Where the host keeps the finished image held (Linux), that handle is the only way in: the
  // file's lock refuses a second open. Elsewhere the file is opened again.
  HostFile reopened;
  if (!image.hold.is_open()) {
    std::string cause;
    if (!reopened.open(image.path, full_size ? HostFile::Mode::Hold : HostFile::Mode::Read,
                       &cause)) {
      throw HostFileError(image.path, cause);
    }
  }
  HostFile& file = image.hold.is_open() ? image.hold : reopened;
  std::uint8_t boot[SectorSize] = {};
  file.read_at(0, boot, SectorSize);
  volume_sectors = boot::declared_sectors(boot);
  file_bytes = file.length();
  const std::uint64_t volume_bytes = volume_sectors * SectorSize;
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
  if (plan.file_of_4_gib) return std::nullopt;
  for (const std::int32_t target : TargetSizes) {
    const std::int64_t usable = usable_mib_for(target, offset_mib);
    if (usable <= 0) continue;
    const FormatLayout layout = plan_volume_layout(static_cast<std::uint32_t>(usable) * 2048u,
                                                   cluster_size_for(static_cast<std::int32_t>(usable)));
    if (layout.result != Ok || layout.cluster_sectors == 0) continue;
    std::size_t k = 0;
    while (k + 1 < ClusterSizeCount && (1u << k) < layout.cluster_sectors) ++k;
    const std::uint64_t cluster_bytes = std::uint64_t{layout.cluster_sectors} * SectorSize;
    std::uint64_t needed = plan.clusters[k];
    std::uint64_t free_clusters = layout.clusters;
    if (layout.fat_kind == Fat32) {
      // The root folder is a chain like any other, its first cluster taken by the formatter.
      const std::uint64_t root_bytes = plan.root_entries * DirEntrySize;
      needed += std::max<std::uint64_t>(1, (root_bytes + cluster_bytes - 1) / cluster_bytes) - 1;
      free_clusters -= std::min<std::uint64_t>(free_clusters, 1);
    } else if (plan.root_entries > layout.root_sectors * (SectorSize / DirEntrySize)) {
      continue;
    }
    if (needed <= free_clusters) return target;
  }
  return std::nullopt;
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

BuildOutcome build_image(const ImageBuildRequest& request, BuildNotifier& notifier,
                         BuildProgress* progress, BuildSummary* summary) {
  const auto failed = [summary](const char* kind) {
    if (summary) summary->error_kind = kind;
    return BuildOutcome::Failed;
  };
  const std::int32_t target_mib = parse_decimal(request.target_size_text).value_or(0);
  const std::int32_t offset_mib = parse_decimal(request.start_offset_text).value_or(0);
  const auto usable_mib = static_cast<std::int32_t>(usable_mib_for(target_mib, offset_mib));
  const auto cannot_create = [&](const std::string& cause) {
    notifier.notify(MessageKind::Error,
                    "can not create " + quoted(request.output_file) + ": " + cause);
    return failed(build_error::OutputUnwritable);
  };
  const auto stop = [&] {
    if (summary) summary->error_kind = build_error::Stopped;
    notifier.stopped(stopped_text(request.output_file));
    return BuildOutcome::Stopped;
  };
  // One walk of the source before the output is touched: every name the volume can not store
  // is reported at once, and the figures for a tree that does not fit are at hand.
  TreePlan plan;
  const std::string planned_output_folder =
      output_folder(follow_host_links(request.output_file).value_or(request.output_file));
  if (!plan_tree(absolute_host_path(request.source_folder), progress, plan,
                 request.excludes.empty() ? nullptr : &request.excludes,
                 absolute_host_path(planned_output_folder.empty() ? "." : planned_output_folder))) {
    return stop();
  }
  if (const std::string names = name_problems_text(plan); !names.empty()) {
    notifier.notify(MessageKind::Error, names);
    return failed(build_error::NameRefused);
  }
  if (progress) progress->started(progress->wants_totals() ? plan.totals : BuildTotals{});

  // A link named as the output is written through, as before: its target gets the new image.
  std::string cause;
  const std::optional<std::string> output = follow_host_links(request.output_file, &cause);
  if (!output) return cannot_create(cause);
  // A name that leads to something, but to no path of a folder (/dev/stdout into a pipe leads
  // to "pipe:[…]"), is opened as it is named, for the true cause: no regular file.
  if (host_file_length(request.output_file) && !host_path_exists(*output)) {
    HostFile probe;
    if (!probe.open(request.output_file, HostFile::Mode::Hold, &cause)) return cannot_create(cause);
  }
  // An existing output is checked as if it were opened for writing, and held until the new
  // image replaces it: a folder, a file that may not be written or one another program holds
  // is refused, as when it was written in place.
  HostFile old_output;
  if (host_path_exists(*output) && !old_output.open(*output, HostFile::Mode::Hold, &cause)) {
    return cannot_create(cause);
  }

  // Builds that were killed (or lost their power) left their temporary images here; a running
  // build holds its own, so only the leftovers go.
  const std::size_t removed = remove_stale_temporary_images(folder_prefix(*output));
  if (removed != 0) notifier.remark(stale_images_text(removed, request.output_file));

  TemporaryImage image;
  HostFile created_file;
  const std::optional<std::string> created =
      create_unique_host_file(folder_prefix(*output), &cause, &created_file);
  if (!created) return cannot_create(cause);
  image.path = *created;
  image.hold = created_file.share_hold();
  try {
    image.device = open_image_device(std::move(created_file), static_cast<std::uint32_t>(usable_mib),
                                     request.output_file, request.wrap_output);
    ImageDevice& device = *image.device;
    device.warning_sink = [&notifier](const std::string& text) { notifier.warn(text); };

    TreeImporter importer;
    importer.volume = &image.volume;
    importer.device = &device;
    importer.progress = progress;
    importer.space_hint = target_size_hint(plan, offset_mib);
    importer.source_root = absolute_host_path(request.source_folder);
    const std::string folder = output_folder(*output);
    importer.output_folder = absolute_host_path(folder.empty() ? "." : folder);
    for (const auto& [path, text] :
         {std::pair{*output, "the output file " + quoted(escaped_host_text(request.output_file))},
          std::pair{image.path, "the image being built for " + quoted(escaped_host_text(request.output_file))}}) {
      TreeImporter::HeldFile held{{}, text};
      if (host_folder_identity(path, held.identity.first, held.identity.second)) {
        importer.held_files.push_back(std::move(held));
      }
    }
    if (!request.excludes.empty()) importer.excludes = &request.excludes;
    register_volume(image.volume, &device);  // nothing to mount yet; the formatter unmounts anyway

    const std::uint32_t cluster_bytes = cluster_size_for(usable_mib);
    const FsResult formatted = format_volume(image.volume, cluster_bytes);
    if (formatted != Ok) {
      std::string text;
      if (formatted == DiskError) {
        // The layout fitted; the host refused a write (its cause was shown by the device).
        text = "can not write " + quoted(request.output_file) + ": formatting failed (" +
               fs_result_name(formatted) + ")!";
      } else {
        text = "No FAT volume fits in " + std::to_string(usable_mib) + " Mbyte";
        if (cluster_bytes != 0) {
          text += " with clusters of " + std::to_string(cluster_bytes) + " bytes";
        }
        text += " (" + std::string(fs_result_name(formatted)) + ")!";
      }
      notifier.notify(MessageKind::Error, text);
      return failed(formatted == DiskError ? build_error::OutputUnwritable : build_error::NoSpace);
    }

    // The engine's many small writes are held back and written out, joined, at the close.
    set_write_behind(device, true);

    // The label was checked before the build: the engine stores it as typed.
    const std::string label = host_text_to_oem(request.volume_label).value_or(std::string());
    const FsResult labelled = set_volume_label(image.volume, label.c_str());
    if (labelled != Ok) {
      notifier.notify(MessageKind::Error, "can not write " + quoted(request.output_file) +
                                              ": the volume label " +
                                              quoted(request.volume_label) +
                                              " could not be stored (" +
                                              fs_result_name(labelled) + ")!");
      return failed(build_error::OutputUnwritable);
    }

    if (!import_tree(importer, absolute_host_path(request.source_folder), u"")) {
      if (importer.stopped) return stop();
      notifier.notify(MessageKind::Error, importer.error_text);
      // Every failure of the import names its kind where it is raised.
      return failed(importer.error_kind ? importer.error_kind : build_error::Internal);
    }

    // A step may go on past a failed write (the formatter does for the FAT32 backups); an image
    // that lacks a sector is not whole, whatever the steps answered.
    if (device.write_failed) {
      notifier.notify(MessageKind::Error, "can not write " + quoted(request.output_file) +
                                              ": a sector of the image could not be written!");
      return failed(build_error::OutputUnwritable);
    }
    if (summary) {
      summarise_volume(importer, image, *summary);
      summary->stale_images_removed = removed;
    }
    if (progress) progress->advanced(importer.bytes, {});
    std::uint32_t checksum = 0;
    const auto stop_asked = [progress] { return progress && progress->stop_requested(); };
    try {
      if (!close_image_device(device, request.add_checksum, stop_asked, &checksum)) return stop();
    } catch (const HostFileError& failure) {
      // A held-back write of a file's bytes that failed only now: that file lost its bytes.
      if (device.writes.lost() && !device.writes.lost()->source.empty()) {
        notifier.notify(MessageKind::Error, "can not write " +
                                                quoted(device.writes.lost()->source) +
                                                " into the volume: " + failure.description());
        return failed(build_error::OutputUnwritable);
      }
      throw;
    }
    std::uint64_t file_bytes = 0;
    std::uint64_t volume_sectors = 0;
    if (request.full_size || summary) {
      finish_output(image, request.full_size, request.add_checksum, file_bytes, volume_sectors);
    }
    if (summary) {
      summary->checksum_added = request.add_checksum;
      summary->checksum = request.add_checksum ? checksum : 0;
      summary->target_mib = target_mib;
      summary->offset_mib = offset_mib;
      summary->usable_mib = usable_mib;
      summary->label = request.volume_label;
      summary->declared_sectors = volume_sectors;
      summary->full_size = request.full_size;
      summary->output_bytes = file_bytes;
      // A full-size output holds the whole volume: its length is the one written, not the cut.
      if (request.full_size) {
        summary->image_bytes = file_bytes - (request.add_checksum ? ChecksumBytes : 0);
        summary->image_bytes_with_checksum = summary->image_bytes + ChecksumBytes;
      }
      summary->excluded = importer.excluded;
    }
  } catch (const HostFileError& failure) {
    // The temporary file is no name the user knows: the error names the output instead.
    if (failure.path() == image.path) throw HostFileError(request.output_file, failure.description());
    throw;
  }

  if (old_output.is_open()) {
    copy_host_permissions(*output, image.path);
    old_output.close();  // Windows replaces no file that is held open
  }
  if (!replace_host_file(image.path, *output, &cause)) return cannot_create(cause);
  image.placed = true;
  notifier.notify(MessageKind::Information, quoted(request.output_file) + " was generated");
  return BuildOutcome::Generated;
}

}  // namespace dovrel
