#include "fat/file_read.h"

#include <algorithm>
#include <vector>

#include "device/sector_device.h"
#include "fat/fat_chain.h"

namespace dovrel {

namespace {

// The cluster that follows `cluster` in a chain that must go on: 0 when it does not.
std::uint32_t next_in_chain(FatVolume& volume, std::uint32_t cluster, FsResult& failure) {
  const std::uint32_t next = read_fat_entry(volume, cluster);
  if (next == ClusterDiskError) {
    failure = DiskError;
    return 0;
  }
  if (next < 2 || next >= volume.fat_entry_count) {
    failure = InternalError;
    return 0;
  }
  return next;
}

}  // namespace

FsResult read_file(FatVolume& volume, std::uint32_t first_cluster, std::uint32_t size,
                   const FileReadSink& sink) {
  if (size == 0) return Ok;
  if (volume.fat_kind == NotMounted || volume.cluster_sectors == 0) return InternalError;
  const std::uint32_t cluster_bytes = std::uint32_t{volume.cluster_sectors} * SectorSize;
  // A piece is a whole number of clusters (64 KiB at most divide 1 MiB).
  const std::uint32_t piece_bytes = std::max(cluster_bytes, FileReadPiece / cluster_bytes * cluster_bytes);
  // No larger than the file's whole sectors: most files are small, and a megabyte made and
  // cleared for each of them costs more than reading it.
  const std::uint64_t file_sectors_bytes = (std::uint64_t{size} + SectorSize - 1) / SectorSize * SectorSize;
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(piece_bytes, file_sectors_bytes)));

  // Every pass of either loop takes one more cluster of the file, so the walk ends within the
  // file's cluster count even on a chain that loops.
  std::uint32_t cluster = first_cluster;
  std::uint64_t done = 0;
  while (done < size) {
    if (cluster < 2 || cluster >= volume.fat_entry_count) return InternalError;
    const std::uint32_t run_first = cluster;
    const std::uint64_t wanted = std::min<std::uint64_t>(size - done, piece_bytes);
    std::uint32_t run = 1;
    std::uint32_t next = 0;
    FsResult failure = Ok;
    while (std::uint64_t{run} * cluster_bytes < wanted) {
      next = next_in_chain(volume, cluster, failure);
      if (failure != Ok) return failure;
      if (next != cluster + 1) break;
      cluster = next;
      next = 0;
      ++run;
    }
    const auto bytes =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{run} * cluster_bytes, wanted));
    const std::uint32_t first_sector = cluster_to_sector(volume, run_first);
    if (first_sector == 0) return InternalError;
    if (volume.device->read_sector_run(piece.data(), first_sector, (bytes + SectorSize - 1) / SectorSize) !=
        DeviceOk) {
      return DiskError;
    }
    if (!sink(piece.data(), bytes)) return Ok;
    done += bytes;
    if (done < size) {
      if (next == 0) next = next_in_chain(volume, cluster, failure);
      if (failure != Ok) return failure;
      cluster = next;
    }
  }
  return Ok;
}

}  // namespace dovrel
