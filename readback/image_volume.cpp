/*
 * Finds how long a FAT volume in an image file is, mounts and walks it, and words the outcome for
 * messages. The two-argument constructor measures, mounts and walks in that order, since the mount
 * needs the length in volume_bytes_ and the walk needs the mounted volume_. The three-argument
 * constructor is given the length and stops after the mount. walked() only tests whether failure_
 * is empty, so a step that gives up must leave text there.
 */
#include "readback/image_volume.h"

#include <algorithm>

#include "device/image_device.h"
#include "device/image_reader.h"
#include "fat/boot_sector_layout.h"
#include "fat/fat_geometry.h"
#include "fat/oem_text.h"
#include "fat/partition_table.h"
#include "fat/volume_mount.h"
#include "platform/host_file.h"
#include "platform/host_names.h"
#include "platform/message_text.h"

namespace dovrel {


std::optional<std::uint64_t> image_volume_bytes(const std::string& path, std::uint64_t start,
                                                std::string* problem) {
  HostFile file;
  std::string cause;
  if (!file.open(path, HostFile::Mode::Read, &cause)) {
    if (problem) *problem = quoted(path) + ": can not open it: " + cause;
    return std::nullopt;
  }
  const std::uint64_t length = file.length();
  // The comparison comes first because the unsigned subtraction would wrap for a start past the
  // end. With 512-byte sectors, a file of 1474576 bytes read from 0 gives 1474560: the 16 odd
  // bytes are dropped.
  const std::uint64_t available = length > start ? (length - start) / SectorSize * SectorSize : 0;
  if (available == 0) {
    if (problem) {
      *problem = quoted(path) + ": it is " + std::to_string(length) +
                 " bytes long and holds no whole sector from byte " + std::to_string(start) + " on";
    }
    return std::nullopt;
  }
  std::uint8_t boot_sector[SectorSize] = {};
  if (file.read_at(start, boot_sector, SectorSize) != SectorSize) return available;
  // Anything but a FAT boot sector (a partition table) is left to the mount, which reads the
  // whole of what the file holds.
  const std::uint64_t declared = boot::declared_sectors(boot_sector);
  if (declared == 0) return available;
  // A cut image declares more than it holds: 2880 declared sectors with 51200 bytes present give
  // 51200.
  return std::min(available, declared * SectorSize);
}

std::string mount_failure_text(const FatVolume& volume, FsResult mounted) {
  if (mounted != NoFilesystem) {
    return std::string("its volume could not be read (") + fs_result_name(mounted) + ")";
  }
  if (volume.refusal == MountRefusal::BytesPerSector) {
    // The refused boot sector is still in the window.
    const std::uint32_t sector_bytes = boot::BytesPerSector.load(volume.window.data());
    // Any other value in the field falls through to the general refusal text below.
    if (sector_bytes == 1024 || sector_bytes == 2048 || sector_bytes == 4096) {
      return "a FAT volume of " + std::to_string(sector_bytes) + "-byte sectors; Dovrel reads " +
             std::to_string(SectorSize) + "-byte sectors only";
    }
  }
  return std::string("not a FAT volume: ") + mount_refusal_text(volume.refusal);
}

std::string fat_type_name(const FatVolume& volume) {
  return fat_kind_name(static_cast<FatKind>(volume.fat_kind));
}

std::optional<FoundPartition> found_partition(FatVolume& volume) {
  // A volume at sector 0 has its own boot sector there, so those bytes must not be parsed as a
  // table.
  if (volume.volume_start == 0 || volume.device == nullptr) return std::nullopt;
  std::uint8_t table[SectorSize] = {};
  if (volume.device->read_sectors(table, 0) != DeviceOk) return std::nullopt;
  const auto entries = read_partition_table(table);
  // The mount takes the first entry that leads to a FAT boot sector: that is the first one
  // starting where the volume does.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Type 0 is passed over even when its start matches. A match at index 0 is reported as
    // partition 1.
    if (entries[i].type != 0 && entries[i].first_sector == volume.volume_start) {
      return FoundPartition{static_cast<std::uint32_t>(i + 1), entries[i].type,
                            entries[i].first_sector};
    }
  }
  return std::nullopt;
}

std::string found_partition_text(const FoundPartition& partition) {
  return "partition " + std::to_string(partition.number) + " (type " + hex_text(partition.type, 2) +
         ") from sector " + std::to_string(partition.first_sector);
}

std::string walk_label_text(const VolumeWalk& walk) {
  if (!walk.has_label) return {};
  // Padding is trimmed before conversion, so a label of spaces alone ends up empty.
  std::string label(walk.label.begin(), walk.label.end());
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return oem_to_host_text(label);
}

bool ImageReadBack::mount(const std::string& path, std::uint64_t start) {
  std::string cause;
  device_ = open_image_device_for_reading(path, volume_bytes_, &cause, start);
  if (!device_) {
    failure_ = quoted(path) + ": can not open it: " + cause;
    return false;
  }
  // The volume is handed a bare pointer while device_ keeps ownership. Being declared before
  // volume_, device_ is also destroyed after it.
  const FsResult mounted = register_volume(volume_, device_.get());
  if (mounted != Ok) {
    failure_ = quoted(path) + ": " + mount_failure_text(volume_, mounted);
    return false;
  }
  return true;
}

ImageReadBack::ImageReadBack(const std::string& path, std::uint64_t start,
                             std::uint64_t volume_bytes)
    : volume_bytes_(volume_bytes) {
  try {
    // The result can be ignored, as mount has already filled failure_ when it returns false.
    mount(path, start);
  } catch (const HostFileError& error) {
    failure_ = quoted(error.path()) + ": can not read it: " + error.description();
  }
}

ImageReadBack::ImageReadBack(const std::string& path, std::uint64_t start) {
  try {
    const std::optional<std::uint64_t> bytes = image_volume_bytes(path, start, &failure_);
    if (!bytes) return;
    volume_bytes_ = *bytes;
    if (!mount(path, start)) return;
    // The sector count is capped before it is narrowed: 4294967304 sectors would otherwise become
    // 8.
    walk_ = walk_volume(volume_,
        static_cast<std::uint32_t>(std::min<std::uint64_t>(volume_bytes_ / SectorSize, 0xFFFFFFFFu)));
    // Problems found by a walk that ended Ok with directories do not count as failure; they stay
    // in walk_.
    if (walk_.result != Ok || walk_.directories.empty()) {
      failure_ = quoted(path) + ": its folders could not be read (" + fs_result_name(walk_.result) + ")";
      if (!walk_.problems.empty()) {
        failure_ = quoted(path) + ": " + walk_path_text(walk_.problems.front().path) + ": " +
                   walk_.problems.front().text;
      }
    }
  } catch (const HostFileError& error) {
    // Catching here lets construction finish, so a read error reaches the caller through failure()
    // like the others.
    failure_ = quoted(error.path()) + ": can not read it: " + error.description();
  }
}

ImageReadBack::~ImageReadBack() = default;

}  // namespace dovrel
