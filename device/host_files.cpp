/*
 * Hands a build's file operations to the platform functions that carry them out, and passes their
 * results back unchanged. Only the image store takes more than a single call.
 */
#include "device/host_files.h"

#include <utility>

namespace dovrel {

std::optional<std::string> RealHostFiles::follow_links(const std::string& path, std::string* error) {
  return follow_host_links(path, error);
}

bool RealHostFiles::exists(const std::string& path) { return host_path_exists(path); }

std::optional<std::uint64_t> RealHostFiles::file_length(const std::string& path) {
  return host_file_length(path);
}

HostExpected<HostFile> RealHostFiles::open(const std::string& path, HostFile::Mode mode) {
  return open_host_file(path, mode);
}

std::size_t RealHostFiles::remove_stale_images(const std::string& prefix) {
  return remove_stale_temporary_images(prefix);
}

HostExpected<HostFile> RealHostFiles::create_temporary(const std::string& prefix) {
  return create_temporary_host_file(prefix);
}

// The open file is moved into the store, which owns it from then on, so no path is opened again
// here. The shown name replaces the temporary one in messages.
std::unique_ptr<SectorStore> RealHostFiles::image_store(HostFile file,
                                                        const std::string& shown_name) {
  auto store = std::make_unique<HostFileStore>();
  store->adopt(std::move(file));
  store->show_as(shown_name);
  return store;
}

void RealHostFiles::copy_permissions(const std::string& from, const std::string& to) {
  copy_host_permissions(from, to);
}

HostExpected<void> RealHostFiles::replace(const std::string& from, const std::string& to) {
  return replace_host_file(from, to);
}

void RealHostFiles::remove(const std::string& path) { remove_host_file(path); }

// Built on the first call, which C++ guards against concurrent callers. The object has no fields,
// so builds that share it share no state through it.
HostFileSystem& real_host_files() {
  static RealHostFiles host;
  return host;
}

}  // namespace dovrel
