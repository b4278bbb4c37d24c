/*
 * Maps each FsResult to the spelling of its enumerator.
 */
#include "fat/fs_result.h"

namespace dovrel {

const char* fs_result_name(FsResult result) {
  // Without a default label, a compiler can warn when a new enumerator has no case.
  switch (result) {
    case Ok: return "Ok";
    case DiskError: return "DiskError";
    case InternalError: return "InternalError";
    case NoFile: return "NoFile";
    case NoPath: return "NoPath";
    case InvalidName: return "InvalidName";
    case Denied: return "Denied";
    case Exists: return "Exists";
    case InvalidObject: return "InvalidObject";
    case InvalidDrive: return "InvalidDrive";
    case NotEnabled: return "NotEnabled";
    case NoFilesystem: return "NoFilesystem";
    case FormatAborted: return "FormatAborted";
    case InvalidParameter: return "InvalidParameter";
  }
  // Reached by values that are no enumerator, such as 3 or 10.
  return "unknown result";
}

}  // namespace dovrel
