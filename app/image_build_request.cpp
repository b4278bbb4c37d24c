/*
 * Checks a build request and turns a source folder into a FAT image file. make_image runs the
 * checks in order, stops at the first that fails with one error message, and hands a request that
 * passes to build_image. That one opens the image device, formats a volume on it, sets the label,
 * imports the tree and closes the device, in this order, since each step works on what the one
 * before set up. The device and the registered volume are state shared by the whole process, so
 * each way out after the opening closes the device.
 */
#include "app/image_build_request.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "app/tree_import.h"
#include "device/image_device.h"
#include "fat/fat_volume.h"
#include "fat/volume_label.h"
#include "fat/volume_mount.h"
#include "format/volume_formatter.h"
#include "platform/folder_listing.h"
#include "platform/host_names.h"

namespace dovrel {

namespace {

// The one volume object of the run; every build binds it to drive 0 again.
FatVolume& process_volume() {
  static FatVolume volume;
  return volume;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Built from the same table that make_image searches, so the error message names exactly the sizes
// that are accepted.
std::string size_list() {
  std::string list;
  for (std::int32_t size : TargetSizes) {
    if (!list.empty()) list += ", ";
    list += std::to_string(size);
  }
  return list;
}

}  // namespace

// Reads leading white space, one optional sign and then digits, and ignores what follows: " 12 MB"
// gives 12. Text without digits gives 0 and not nullopt, which is kept for numbers outside 32
// bits.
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
    // One more than the maximum is let through here because "-2147483648" needs that magnitude
    // before its sign is applied. Stopping at once also keeps the 64-bit value from overflowing on
    // a long row of digits.
    if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) {
      return std::nullopt;
    }
  }
  if (negative) value = -value;
  // The positive 2147483648 that the loop let through is refused here.
  if (value > std::numeric_limits<std::int32_t>::max() ||
      value < std::numeric_limits<std::int32_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Works on the text alone and takes both kinds of separator: "C:\out\a.img" gives "C:\out", and
// "a.img" gives an empty string. The separator itself is dropped, so a source folder written
// without one at its end compares equal.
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

// Bytes per cluster for a volume of this many MiB. The upper bounds are inclusive: 64 gives 512
// and 65 gives 1024. Above 32768 the result is 0, which stands for no size from this table.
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

// Takes 2% off for invalid blocks, rounded down, and then the offset: a target of 128 with an
// offset of 1 gives 128 - 2 - 1 = 125. The result may be zero or negative, which the caller has to
// check; 64 bits hold it for any two inputs.
std::int64_t usable_mib_for(std::int32_t target_mib, std::int32_t offset_mib) {
  return static_cast<std::int64_t>(target_mib) - target_mib / 50 - offset_mib;
}

bool make_image(const ImageBuildRequest& request, BuildNotifier& notifier) {
  if (request.source_folder.empty()) {
    notifier.notify(MessageKind::Error, "Please select source directory!");
    return false;
  }
  if (request.output_file.empty()) {
    notifier.notify(MessageKind::Error, "Please select output file !");
    return false;
  }
  if (output_folder(request.output_file) == request.source_folder) {
    notifier.notify(MessageKind::Error, "Error : Please select other Directory for destination!");
    return false;
  }

  // Every further check also runs before any file is touched: a build that cannot succeed must
  // not leave an empty or half-made image behind.
  const auto target_mib = parse_decimal(request.target_size_text);
  if (!target_mib || std::find(std::begin(TargetSizes), std::end(TargetSizes), *target_mib) ==
                         std::end(TargetSizes)) {
    notifier.notify(MessageKind::Error, "Target memory size " + quoted(request.target_size_text) +
                                            " is not one of " + size_list() + " Mbyte!");
    return false;
  }
  const auto offset_mib = parse_decimal(request.start_offset_text);
  // An empty text passes, as parse_decimal reads it as 0.
  if (!offset_mib || *offset_mib < 0) {
    notifier.notify(MessageKind::Error,
                    "Start offset " + quoted(request.start_offset_text) + " is out of range!");
    return false;
  }
  // build_image casts this value to unsigned, so zero and negative results have to end here.
  if (usable_mib_for(*target_mib, *offset_mib) <= 0) {
    notifier.notify(MessageKind::Error,
                    "Start offset of " + std::to_string(*offset_mib) +
                        " Mbyte leaves no room for a volume on a " + std::to_string(*target_mib) +
                        " Mbyte memory (2% invalid block is considered)!");
    return false;
  }
  switch (host_folder_state(request.source_folder)) {
    case HostFolderState::Folder:
      break;
    case HostFolderState::Missing:
      notifier.notify(MessageKind::Error,
                      "Source directory " + quoted(request.source_folder) + " does not exist!");
      return false;
    case HostFolderState::NotAFolder:
      notifier.notify(MessageKind::Error,
                      "Source directory " + quoted(request.source_folder) + " is not a directory!");
      return false;
  }
  // Checked now because build_image would put an empty label in place of one that can not be
  // converted.
  if (!host_text_to_oem(request.volume_label)) {
    notifier.notify(MessageKind::Error, "Volume label " + quoted(request.volume_label) +
                                            " holds a character that code page 437 lacks!");
    return false;
  }
  return build_image(request, notifier);
}

// Expects a request that make_image has accepted: the numbers are parsed again without messages,
// and text that does not parse would count as 0.
bool build_image(const ImageBuildRequest& request, BuildNotifier& notifier) {
  const std::int32_t target_mib = parse_decimal(request.target_size_text).value_or(0);
  const std::int32_t offset_mib = parse_decimal(request.start_offset_text).value_or(0);
  const auto usable_mib = static_cast<std::int32_t>(usable_mib_for(target_mib, offset_mib));

  std::string cause;
  if (!open_image_device(request.output_file, static_cast<std::uint32_t>(usable_mib), &cause)) {
    notifier.notify(MessageKind::Error,
                    "can not create " + quoted(request.output_file) + ": " + cause);
    return false;
  }

  TreeImporter importer;
  register_volume(&process_volume());  // nothing to mount yet; the formatter unmounts anyway

  const std::uint32_t cluster_bytes = cluster_size_for(usable_mib);
  const FsResult formatted = format_volume(cluster_bytes);
  if (formatted != Ok) {
    // Closed before the message is shown. Failed builds pass false, so the checksum is requested
    // just for an image that is complete.
    close_image_device(false);
    std::string text;
    if (formatted == DiskError) {
      // The layout fitted; the host refused a write (its cause was shown by the device).
      text = "can not write " + quoted(request.output_file) + ": formatting failed (" +
             fs_result_name(formatted) + ")!";
    } else {
      text = "No FAT volume fits in " + std::to_string(usable_mib) + " Mbyte";
      // A cluster size of 0 comes from no row of the table, so it is left out of the message.
      if (cluster_bytes != 0) text += " with clusters of " + std::to_string(cluster_bytes) + " bytes";
      text += " (" + std::string(fs_result_name(formatted)) + ")!";
    }
    notifier.notify(MessageKind::Error, text);
    return false;
  }

  // A label the engine refuses leaves the volume without one; the build goes on.
  const std::string label = host_text_to_oem(request.volume_label).value_or(std::string());
  // Has to follow the formatting, which creates the volume that the label is written to.
  set_volume_label(label.c_str());

  if (!import_tree(importer, request.source_folder, "")) {
    notifier.notify(MessageKind::Error, importer.error_text);
    close_image_device(false);
    return false;
  }

  // The device is closed before success is announced, so the file is no longer held open when the
  // user reads the message.
  close_image_device(request.add_checksum);
  notifier.notify(MessageKind::Information, quoted(request.output_file) + " was generated");
  return true;
}

}  // namespace dovrel
