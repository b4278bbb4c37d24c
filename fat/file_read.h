#pragma once
// Reading a file of the volume back, from its first cluster and its size: the chain is followed
// one link per cluster, and clusters that follow each other on the device are read in one go.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "fat/fat_volume.h"
#include "fat/fs_result.h"

namespace dovrel {

// Receives the file's bytes in order, in pieces of at most FileReadPiece bytes; false stops the
// reading (the read then answers Ok).
using FileReadSink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;

inline constexpr std::uint32_t FileReadPiece = 1048576;

// Ok when all `size` bytes were handed to the sink (or it stopped the reading); InternalError
// when the chain leaves the volume's clusters or ends before `size` bytes; DiskError when the
// device fails. A size of 0 reads nothing.
FsResult read_file(FatVolume& volume, std::uint32_t first_cluster, std::uint32_t size,
                   const FileReadSink& sink);

}  // namespace dovrel
