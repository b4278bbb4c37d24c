#pragma once
// What a build does to the host's files around its output: finds where a write to the output
// lands, holds the older output until it is replaced, makes the temporary image beside it and
// writes it through a store, reopens it to finish it, and puts it in the output's place or
// removes it. A build works on the real host unless it is handed another: a test's, that fails
// or waits on purpose where the real host would need a full disk or a size limit to.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/sector_store.h"
#include "platform/host_file.h"

namespace dovrel {

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;
  // As follow_host_links, host_path_exists and host_file_length.
  virtual std::optional<std::string> follow_links(const std::string& path, std::string* error) = 0;
  virtual bool exists(const std::string& path) = 0;
  virtual std::optional<std::uint64_t> file_length(const std::string& path) = 0;
  // As open_host_file.
  virtual HostExpected<HostFile> open(const std::string& path, HostFile::Mode mode) = 0;
  // As remove_stale_temporary_images and create_temporary_host_file.
  virtual std::size_t remove_stale_images(const std::string& prefix) = 0;
  virtual HostExpected<HostFile> create_temporary(const std::string& prefix) = 0;
  // The store the image device writes the created `file` through; messages name it
  // `shown_name`.
  virtual std::unique_ptr<SectorStore> image_store(HostFile file, const std::string& shown_name) = 0;
  // As copy_host_permissions, replace_host_file and remove_host_file.
  virtual void copy_permissions(const std::string& from, const std::string& to) = 0;
  virtual HostExpected<void> replace(const std::string& from, const std::string& to) = 0;
  virtual void remove(const std::string& path) = 0;
};

// The host itself. Not final: a test's stand-in changes one step and leaves the rest real.
class RealHostFiles : public HostFileSystem {
 public:
  std::optional<std::string> follow_links(const std::string& path, std::string* error) override;
  bool exists(const std::string& path) override;
  std::optional<std::uint64_t> file_length(const std::string& path) override;
  HostExpected<HostFile> open(const std::string& path, HostFile::Mode mode) override;
  std::size_t remove_stale_images(const std::string& prefix) override;
  HostExpected<HostFile> create_temporary(const std::string& prefix) override;
  std::unique_ptr<SectorStore> image_store(HostFile file, const std::string& shown_name) override;
  void copy_permissions(const std::string& from, const std::string& to) override;
  HostExpected<void> replace(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;
};

// The real host, shared by every build that is handed no other.
HostFileSystem& real_host_files();

}  // namespace dovrel
