/*
 * Turns the texts of a request's volume options into checked numbers, and finds the smallest
 * target or volume that a planned tree fits. Reading stops at the first option refused, and a
 * volume size known by then is laid out as well, so a combination that no volume can have fails
 * there. Checking and searching share one path: format_choices settles the cluster size and
 * geometry_layout asks the formatter for a layout. From that layout, plan_geometry words a refusal
 * and tree_fits weighs the tree's needs. Nothing is kept between calls; the geometry is passed on
 * as const once it is read.
 */
#include "builder/volume_geometry.h"

#include <string_view>

#include "builder/input_text.h"
#include "builder/tree_import.h"
#include "fat/dir_cursor.h"
#include "fat/fat_geometry.h"
#include "fat/fat_volume.h"

namespace dovrel {

namespace {

BuildProblem refused(std::string text) { return {BuildError::InvalidRequest, std::move(text), {}}; }

// "option --fill "0x1FF" is no byte: ..." from a reader's words.
BuildProblem option_problem(std::string_view option, const std::string& text, const BuildProblem& why) {
  // The reader's words must continue the sentence, as "is no byte: ..." does, since they follow
  // the quoted text directly.
  return refused("option " + std::string(option) + " \"" + text + "\" " + why.text);
}

// A power of two shares no bit with the number below it: 2048 & 2047 is 0, while 3000 & 2999 is
// 2992. Zero would pass that test too, so it is ruled out first.
bool is_power_of_two(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

constexpr std::uint64_t MaxVolumeSectors = 0xFFFFFFFF;  // the boot sector's 32-bit count
constexpr std::uint64_t MinVolumeSectors = 128;         // below it no FAT volume is laid out

}  // namespace

GeometryResult read_volume_geometry(const ImageBuildRequest& request) {
  const VolumeChoices& choices = request.volume;
  VolumeGeometry geometry;

  // Other target texts are not judged here; one that is no number only means that the layout check
  // near the end is left out.
  geometry.smallest_target = request.target_size_text == "auto";
  if (choices.volume_size == "auto") {
    // volume_sectors stays 0, so the layout check below is left to the search for a size.
    geometry.smallest_volume = true;
  } else if (!choices.volume_size.empty()) {
    const auto bytes = parse_size_text(choices.volume_size);
    if (!bytes) return option_problem("--volume-size", choices.volume_size, bytes.problem());
    if (*bytes % SectorSize != 0) {
      return refused("option --volume-size \"" + choices.volume_size +
                     "\" is no whole number of 512-byte sectors");
    }
    const std::uint64_t sectors = *bytes / SectorSize;
    // Both ends count as valid: 128 sectors pass and 127 do not, and 2048 GiB is 4294967296
    // sectors, one too many. The upper bound also keeps the size within the 32 bits that
    // geometry_layout passes to the formatter.
    if (sectors < MinVolumeSectors || sectors > MaxVolumeSectors) {
      return refused("option --volume-size \"" + choices.volume_size +
                     "\" is outside what a FAT volume can be: 64 KiB to 2 TiB less one sector");
    }
    geometry.volume_sectors = sectors;
  }
  if (!choices.headroom.empty()) {
    // Needs both "auto" flags, so it has to come after the two sizes are read. One of them is
    // enough.
    if (!geometry.smallest_target && !geometry.smallest_volume) {
      return refused("option --headroom keeps free space in a size Dovrel chooses: give --size auto "
                     "or --volume-size auto with it");
    }
    const auto bytes = parse_size_text(choices.headroom);
    if (!bytes) return option_problem("--headroom", choices.headroom, bytes.problem());
    geometry.headroom_bytes = *bytes;
  }

  FormatChoices& format = geometry.format;
  if (!choices.cluster_size.empty()) {
    const auto bytes = parse_size_text(choices.cluster_size);
    // Unreadable text and a readable size out of range get the same answer, so the reader's own
    // words are not used. The test for a value comes first because the others dereference it.
    if (!bytes || *bytes < 512 || *bytes > 65536 || !is_power_of_two(*bytes)) {
      return refused("option --cluster-size takes a power of two from 512 to 65536 bytes, not \"" +
                     choices.cluster_size + "\"");
    }
    format.cluster_bytes = static_cast<std::uint32_t>(*bytes);
    geometry.cluster_size_chosen = true;
  }
  if (!choices.fat_type.empty()) {
    // Without this option fat_kind stays NotMounted, which the code below takes as "no type asked
    // for".
    const std::string& type = choices.fat_type;
    if (type == "12") format.fat_kind = Fat12;
    else if (type == "16") format.fat_kind = Fat16;
    else if (type == "32") format.fat_kind = Fat32;
    else return refused("option --fat-type takes 12, 16 or 32, not \"" + type + "\"");
  }
  if (!choices.fats.empty()) {
    if (choices.fats != "1" && choices.fats != "2") {
      return refused("option --fats takes 1 or 2, not \"" + choices.fats + "\"");
    }
    // The check above leaves only the one-character texts "1" and "2", so the digit's distance
    // from '0' is the count.
    format.fat_copies = static_cast<std::uint8_t>(choices.fats[0] - '0');
  }
  if (!choices.root_entries.empty()) {
    const auto entries = parse_count_text(choices.root_entries, MaxRootEntries);
    // Zero is refused apart from the reader's upper limit, because 0 in root_entries means that no
    // number was asked for.
    if (!entries || *entries == 0) {
      return refused("option --root-entries takes a number of entries from 1 to " +
                     std::to_string(MaxRootEntries) + ", not \"" + choices.root_entries + "\"");
    }
    // Catches only a FAT32 asked for by name, which is why the type is read earlier. Where FAT32
    // follows from the volume's size, plan_geometry refuses the root entries.
    if (format.fat_kind == Fat32) {
      return refused("option --root-entries is for FAT12 and FAT16: a FAT32 root folder grows as it "
                     "needs");
    }
    format.root_entries = *entries;
  }
  if (!choices.volume_id.empty()) {
    const auto id = parse_volume_id_text(choices.volume_id);
    if (!id) return option_problem("--volume-id", choices.volume_id, id.problem());
    format.serial = *id;
  }
  if (!choices.fill.empty()) {
    const auto byte = parse_byte_text(choices.fill);
    if (!byte) return option_problem("--fill", choices.fill, byte.problem());
    geometry.fill = *byte;
  }
  if (!choices.align.empty()) {
    const auto bytes = parse_size_text(choices.align);
    // The message spells out 16 MiB while the bound comes from MaxAlignSectors, so the two have to
    // change together.
    if (!bytes || *bytes < SectorSize || *bytes > std::uint64_t{MaxAlignSectors} * SectorSize ||
        !is_power_of_two(*bytes)) {
      return refused("option --align takes a power of two from 512 bytes to 16 MiB, not \"" +
                     choices.align + "\"");
    }
    format.align_sectors = static_cast<std::uint32_t>(*bytes / SectorSize);
  }
  if (!choices.partition_table.empty()) {
    if (choices.partition_table != "mbr") {
      return refused("option --partition-table takes mbr, not \"" + choices.partition_table + "\"");
    }
    geometry.partitioned = true;
    // Depends on the alignment read just above. 128 KiB gives a start at sector 256; no alignment,
    // or one of a single sector, gives the default 2048.
    geometry.partition_start = format.align_sectors > 1 ? format.align_sectors
                                                        : DefaultPartitionStartSectors;
    // The volume records how many sectors lie in front of it, so this must equal partition_start.
    format.hidden_sectors = geometry.partition_start;
  }

  // A volume whose size is known now is laid out now: a choice it cannot have is refused
  // before anything is read or written. A size that follows from the target size and the start
  // offset is known too; it is laid out here only when the layout was chosen, as without a
  // choice the formatter's own answer stands.
  std::uint64_t known_sectors = geometry.volume_sectors;
  const FormatChoices& format_asked = geometry.format;
  // Compares with the defaults, so "--fats 1" or an alignment of 512 bytes counts as no choice.
  // Serial number, fill and partition table do not count either.
  const bool layout_chosen = geometry.cluster_size_chosen || format_asked.fat_kind != NotMounted ||
                             format_asked.fat_copies != 1 || format_asked.root_entries != 0 ||
                             format_asked.align_sectors > 1;
  // The text has to be empty, as "auto" also leaves known_sectors at 0 but has no size to check
  // yet.
  if (known_sectors == 0 && choices.volume_size.empty() && !geometry.smallest_target &&
      layout_chosen) {
    const auto target_mib = parse_decimal(request.target_size_text);
    const auto offset_mib = parse_decimal(request.start_offset_text);
    // Texts that do not parse, or an offset that leaves no usable MiB, are passed over without a
    // refusal. Otherwise each MiB is 2048 sectors, so 4 usable MiB become 8192.
    if (target_mib && offset_mib && usable_mib_for(*target_mib, *offset_mib) > 0) {
      known_sectors = static_cast<std::uint64_t>(usable_mib_for(*target_mib, *offset_mib)) * 2048u;
    }
  }
  if (known_sectors != 0) {
    // Only the verdict matters here; the layout itself is dropped and is computed again from the
    // geometry when needed.
    if (auto layout = plan_geometry(geometry, known_sectors); !layout) {
      return std::move(layout).problem();
    }
  }
  return geometry;
}

FormatChoices format_choices(const VolumeGeometry& geometry, std::uint64_t sectors) {
  // Works on a copy, so that a search can try many sizes with one geometry and the size picked for
  // one does not stick for the next.
  FormatChoices choices = geometry.format;
  if (!geometry.cluster_size_chosen) {
    // The cluster size the build picks follows the volume's size in whole MiB, as it always has;
    // for a FAT type asked for, the formatter finds one that type can have.
    choices.cluster_bytes = choices.fat_kind == NotMounted
                                ? cluster_size_for(static_cast<std::int32_t>(sectors / 2048))
                                : 0;
  }
  return choices;
}

FormatLayout geometry_layout(const VolumeGeometry& geometry, std::uint64_t sectors) {
  // The cast keeps the low 32 bits, so callers must stay at or below 0xFFFFFFFF sectors;
  // 4294967296 would turn into 0.
  return plan_volume_layout(static_cast<std::uint32_t>(sectors), format_choices(geometry, sectors));
}

Expected<FormatLayout, BuildError> plan_geometry(const VolumeGeometry& geometry,
                                                 std::uint64_t sectors) {
  const FormatLayout layout = geometry_layout(geometry, sectors);
  const std::string volume = "a volume of " + std::to_string(sectors) + " sectors";
  // The cluster size is named in a refusal only when the user chose it, as otherwise it is no
  // option they could correct.
  const std::string clusters_of =
      geometry.cluster_size_chosen
          ? " with clusters of " + std::to_string(geometry.format.cluster_bytes) + " bytes"
          : "";
  if (layout.result != Ok) {
    const FatKind kind = geometry.format.fat_kind;
    // A count of clusters other than 0 gives the message figures to show, so the type asked for
    // can be blamed with its limits. Without one the answer is the general NoSpace below.
    // substr(3) cuts "FAT12" down to the "12" that the option takes.
    if (kind != NotMounted && layout.clusters != 0) {
      return refused("option --fat-type " + std::string(fat_kind_name(kind)).substr(3) +
                     " can not hold " + volume + ": with clusters of " +
                     std::to_string(layout.cluster_sectors * SectorSize) + " bytes it has " +
                     std::to_string(layout.clusters) + " clusters, and " + fat_kind_name(kind) +
                     " holds " + std::to_string(fewest_clusters(kind)) + " to " +
                     std::to_string(most_clusters(kind)));
    }
    return BuildProblem{BuildError::NoSpace, "no FAT volume fits in " + volume + clusters_of, {}};
  }
  // Reached when the type came from the size: 100 MiB with 64 root entries turns out as FAT32,
  // which has no fixed root to size.
  if (geometry.format.root_entries != 0 && layout.fat_kind == Fat32) {
    return refused("option --root-entries is for FAT12 and FAT16, and " + volume + clusters_of +
                   " is FAT32, whose root folder grows as it needs");
  }
  return layout;
}

bool tree_fits(const TreePlan& plan, const FormatLayout& layout, std::uint64_t headroom_bytes) {
  if (plan.file_of_4_gib || layout.result != Ok || layout.cluster_sectors == 0) return false;
  // Finds the index of the layout's cluster size, entry k standing for clusters of 512 << k bytes:
  // 4 sectors stop at k = 2, which is 2048 bytes. The bound keeps k on the last entry at most.
  std::size_t k = 0;
  while (k + 1 < ClusterSizeCount && (1u << k) < layout.cluster_sectors) ++k;
  const std::uint64_t cluster_bytes = std::uint64_t{layout.cluster_sectors} * SectorSize;
  // Headroom is rounded up to whole clusters: one byte costs a full cluster, and 1 MiB in clusters
  // of 2048 bytes costs 512.
  std::uint64_t needed = plan.clusters[k] + (headroom_bytes + cluster_bytes - 1) / cluster_bytes;
  std::uint64_t free_clusters = layout.clusters;
  if (layout.fat_kind == Fat32) {
    // The root folder is a chain like any other, its first cluster taken by the formatter.
    const std::uint64_t root_bytes = plan.root_entries * DirEntrySize;
    // Adds only the root's clusters after the first, which the next line takes from the free ones.
    // With 512-byte clusters, 40 entries of 32 bytes fill 1280 bytes, or 3 clusters, so 2 are
    // added. An empty root still has its one cluster, hence the max.
    needed += std::max<std::uint64_t>(1, (root_bytes + cluster_bytes - 1) / cluster_bytes) - 1;
    // The min keeps this unsigned count from wrapping round when the layout has no clusters.
    free_clusters -= std::min<std::uint64_t>(free_clusters, 1);
  } else if (plan.root_entries > layout.root_sectors * (SectorSize / DirEntrySize)) {
    // A fixed root cannot spill into free clusters, so space elsewhere does not help: one sector
    // holds 16 entries, and a tree with 40 is refused.
    return false;
  }
  return needed <= free_clusters;
}

std::optional<std::int32_t> smallest_target_for(const TreePlan& plan, std::int32_t offset_mib,
                                                const VolumeGeometry& geometry) {
  // Returns the first target that fits, which is the smallest only as long as TargetSizes ascends.
  for (const std::int32_t target : TargetSizes) {
    const std::int64_t usable = usable_mib_for(target, offset_mib);
    // The start offset can use up a small target entirely. Skipping it also keeps a negative size
    // out of the unsigned cast below.
    if (usable <= 0) continue;
    const FormatLayout layout = geometry_layout(geometry, static_cast<std::uint64_t>(usable) * 2048u);
    if (tree_fits(plan, layout, geometry.headroom_bytes)) return target;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> smallest_volume_for(const TreePlan& plan, const VolumeGeometry& geometry) {
  // tree_fits would refuse such a tree at every size, so without this the loop would lay out about
  // two million volumes for nothing.
  if (plan.file_of_4_gib) return std::nullopt;
  constexpr std::uint64_t SectorsPerMib = 2048;
  // 2097151 MiB, the last whole MiB whose sector count still fits 32 bits.
  constexpr std::uint64_t LargestMib = 0xFFFFFFFFull / SectorsPerMib;
  // Goes up one MiB at a time. The cluster size and FAT type can change from one size to the next,
  // so a fit at one size proves nothing about its neighbours, and a search by halves would have no
  // order to rely on.
  for (std::uint64_t mib = 1; mib <= LargestMib; ++mib) {
    if (tree_fits(plan, geometry_layout(geometry, mib * SectorsPerMib), geometry.headroom_bytes)) {
      return mib * SectorsPerMib;
    }
  }
  return std::nullopt;
}

}  // namespace dovrel
