#pragma once
// The volume a request's choices ask for (VolumeChoices), read from their texts and checked
// before any file is touched: its exact size or how it is found, its layout, the byte of the
// sectors that hold nothing and the disk image around it.

#include <cstdint>
#include <optional>
#include <string>

#include "builder/build_progress.h"
#include "builder/image_build_request.h"
#include "format/volume_formatter.h"
#include "platform/expected.h"

namespace dovrel {

struct TreePlan;

// The partition of an MBR disk image starts on this boundary unless an alignment is asked for.
inline constexpr std::uint32_t DefaultPartitionStartSectors = 2048;  // 1 MiB

struct VolumeGeometry {
  // The volume's exact size in sectors; 0 when it follows from the target size and the start
  // offset (usable_mib), as it always did.
  std::uint64_t volume_sectors = 0;
  bool smallest_volume = false;  // --volume-size auto
  bool smallest_target = false;  // --size auto
  std::uint64_t headroom_bytes = 0;
  // The cluster size, FAT type, FATs, root entries, serial number and alignment asked for; the
  // cluster size 0 when the build picks it.
  FormatChoices format;
  bool cluster_size_chosen = false;
  std::uint8_t fill = 0;    // what the sectors that hold nothing hold
  bool partitioned = false;  // an MBR in front of the volume, which starts at partition_start
  std::uint32_t partition_start = 0;  // sectors
};

using GeometryResult = Expected<VolumeGeometry, BuildError>;

// The geometry the request's choices ask for, or the first of them that makes no valid volume,
// in words that start with the option: "option --fat-type takes 12, 16 or 32, not "13"".
// Checks the layout too when the volume's size is known before the tree is read.
GeometryResult read_volume_geometry(const ImageBuildRequest& request);

// The formatter's choices for a volume of `sectors` sectors: the geometry's, with the cluster
// size the build picks where none was chosen.
FormatChoices format_choices(const VolumeGeometry& geometry, std::uint64_t sectors);

// The layout of a volume of `sectors` sectors with `geometry`'s choices, the cluster size the
// build picks filled in where none was chosen.
FormatLayout geometry_layout(const VolumeGeometry& geometry, std::uint64_t sectors);

// The same, or why no volume of that size can have those choices.
Expected<FormatLayout, BuildError> plan_geometry(const VolumeGeometry& geometry,
                                                 std::uint64_t sectors);

// Whether the planned tree, and `headroom_bytes` of free space beside it, fits the volume laid
// out as `layout`.
bool tree_fits(const TreePlan& plan, const FormatLayout& layout, std::uint64_t headroom_bytes);
// The smallest of TargetSizes whose volume at that start offset holds the tree with the
// geometry's choices and headroom; none when none does.
std::optional<std::int32_t> smallest_target_for(const TreePlan& plan, std::int32_t offset_mib,
                                                const VolumeGeometry& geometry);
// The smallest volume, in whole MiB (as sectors), that holds the tree with the geometry's
// choices and headroom; none when no FAT volume does.
std::optional<std::uint64_t> smallest_volume_for(const TreePlan& plan, const VolumeGeometry& geometry);

}  // namespace dovrel
