/*
 * Turns failures reported through an out string into Problem values, and successes into the open,
 * held file.
 */
#include "platform/host_file.h"

namespace dovrel {

HostExpected<HostFile> open_host_file(const std::string& path, HostFile::Mode mode) {
  HostFile file;
  std::string cause;
  if (!file.open(path, mode, &cause)) return Problem<HostFailure>{HostFailure::Open, cause, path};
  return file;
}

HostExpected<HostFile> create_temporary_host_file(const std::string& prefix) {
  HostFile file;
  std::string cause;
  if (!create_unique_host_file(prefix, &cause, &file)) {
    // No path comes back from a failed create, so the problem names the prefix.
    return Problem<HostFailure>{HostFailure::Create, cause, prefix};
  }
  return file;
}

}  // namespace dovrel
