#pragma once
// An image opened to be read back through the engine: a file made by a build (cut, full-size,
// with or without a checksum), by another tool, or a dump of a whole memory with the volume at
// some offset inside it. The volume's length comes from its boot sector.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/image_device.h"
#include "fat/fat_volume.h"
#include "fat/volume_walk.h"

namespace dovrel {

inline constexpr std::uint64_t BytesPerMib = 1048576;

// How many bytes of the file at `path` belong to the volume that starts at byte `start`: what
// its boot sector declares, as far as the file holds it, in whole sectors (so a checksum tail is
// left out). None, with `problem` set, when the file cannot be opened or holds no sector there.
std::optional<std::uint64_t> image_volume_bytes(const std::string& path, std::uint64_t start,
                                                std::string* problem);

// Why `volume` could not be mounted (`mounted`, not Ok), for a message after the image's name: a
// FAT volume of larger sectors (as mkfs.fat -S 4096 makes) is named as one, not as no FAT volume.
std::string mount_failure_text(const FatVolume& volume, FsResult mounted);

// "FAT12", "FAT16", "FAT32", or "" for a volume not mounted.
std::string fat_type_name(const FatVolume& volume);

// The partition table's entry through which the mount found a volume in a disk image.
struct FoundPartition {
  std::uint32_t number = 0;  // from 1, as readers of the table count
  std::uint8_t type = 0;
  std::uint32_t first_sector = 0;
};
// The entry of the table in the image's sector 0 that `volume` was mounted through; none when
// the volume starts at sector 0 (no table) or the table cannot be read.
std::optional<FoundPartition> found_partition(FatVolume& volume);
// "partition 1 (type 0x0C) from sector 2048"
std::string found_partition_text(const FoundPartition& partition);

// The volume label of a walk as a reader shows it (trailing spaces dropped), in UTF-8.
std::string walk_label_text(const VolumeWalk& walk);

// The image's volume mounted and walked; its device (and the file) released when this goes.
class ImageReadBack {
 public:
  // The volume at byte `start` of the file, as long as its boot sector says, mounted and walked.
  ImageReadBack(const std::string& path, std::uint64_t start);
  // The `volume_bytes` at byte `start`, as the caller measured them, mounted but not walked.
  ImageReadBack(const std::string& path, std::uint64_t start, std::uint64_t volume_bytes);
  ~ImageReadBack();
  ImageReadBack(const ImageReadBack&) = delete;
  ImageReadBack& operator=(const ImageReadBack&) = delete;

  // Why the volume could not be read at all, after the image's name ("" when it was mounted and,
  // by the first constructor, walked; the walk's problems are in walk()).
  const std::string& failure() const { return failure_; }
  bool walked() const { return failure_.empty(); }
  FatVolume& volume() { return volume_; }
  const VolumeWalk& walk() const { return walk_; }
  std::uint64_t volume_bytes() const { return volume_bytes_; }
  std::uint32_t cluster_bytes() const { return std::uint32_t{volume_.cluster_sectors} * SectorSize; }

 private:
  std::unique_ptr<ImageDevice> device_;
  FatVolume volume_;
  VolumeWalk walk_;
  std::string failure_;
  std::uint64_t volume_bytes_ = 0;

  // Opens volume_bytes_ at byte `start` and mounts them; false, with failure_ set, when that fails.
  bool mount(const std::string& path, std::uint64_t start);
};

}  // namespace dovrel
