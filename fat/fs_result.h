#pragma once

#include <cstdint>

namespace dovrel {

// The result of every engine and formatter operation.
enum FsResult : std::uint8_t {
  Ok = 0,
  DiskError = 1,         // a device write or query failed, or the window could not be written back
  InternalError = 2,     // a cluster number or chain is out of range, or a malformed request
  NoFile = 4,            // the entry was not found
  NoPath = 5,            // a path component is missing or is not a directory
  InvalidName = 6,       // a name or label was refused
  Denied = 7,            // no free cluster, entry or alias, or the target may not be replaced
  Exists = 8,            // the object already exists
  InvalidObject = 9,     // a file or directory object is missing or stale
  InvalidDrive = 11,     // the drive prefix is not "0:"
  NotEnabled = 12,       // the volume is bound to no device
  NoFilesystem = 13,     // no valid FAT volume was found
  FormatAborted = 14,    // the formatter found no valid layout
  InvalidParameter = 19, // the formatter's cluster size is out of range
};

enum FatKind : std::uint8_t {
  NotMounted = 0,
  Fat12 = 1,
  Fat16 = 2,
  Fat32 = 3,
};

// Text for messages and test output, e.g. "NoPath".
const char* fs_result_name(FsResult result);

}  // namespace dovrel
