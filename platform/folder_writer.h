#pragma once
// Writing new entries into a host folder, for getting files out of an image. Nothing that is
// there already is ever written through or replaced: a file or folder is only ever created new,
// and a link planted under a name is not followed (on POSIX every step is relative to a folder
// handle opened with O_NOFOLLOW, so a folder swapped for a link meanwhile is not entered).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dovrel {

// A file created by FolderWriter::create_file, open for writing.
class NewHostFile {
 public:
  NewHostFile() = default;
  ~NewHostFile();
  NewHostFile(const NewHostFile&) = delete;
  NewHostFile& operator=(const NewHostFile&) = delete;
  // Appends all `count` bytes; raises HostFileError naming `path` when the host refuses.
  void write(const void* bytes, std::size_t count);
  // Closes and reports a failure of the close itself (a full disk may show only here).
  void close();
  const std::string& path() const { return path_; }

 private:
  friend class FolderWriter;
  std::string path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

class FolderWriter {
 public:
  FolderWriter() = default;
  ~FolderWriter();
  FolderWriter(FolderWriter&& other) noexcept;
  FolderWriter& operator=(FolderWriter&& other) noexcept;
  FolderWriter(const FolderWriter&) = delete;
  FolderWriter& operator=(const FolderWriter&) = delete;

  // Opens an existing folder, the one the user named (links on the way are followed), making it
  // first when nothing is there. False, with the host's description in `error`, when that fails.
  bool open(const std::string& path, std::string* error);
  std::string path() const;
  // The path of an entry of this folder, for messages.
  std::string entry_path(const std::string& name) const;
  // Whether anything (a link included) is known to stand under `name`. A name the host can not
  // look up (longer than it takes, say) stands nowhere: the create that follows fails and says
  // why, and since it never replaces anything, a wrong "no" here can do no harm.
  bool holds(const std::string& name) const;
  // Makes the new folder `name` and opens it into `made`; false, with `error`, when anything
  // stands under the name already or the host refuses.
  bool make_folder(const std::string& name, FolderWriter& made, std::string* error);
  // Creates the new file `name` and opens it into `file`; false as make_folder.
  bool create_file(const std::string& name, NewHostFile& file, std::string* error);
  // Sets the modification time of the entry `name` (seconds since 1970, UTC), not following a
  // link; false with `error` when the host refuses.
  bool set_time(const std::string& name, std::int64_t unix_seconds, std::string* error);

 private:
  // Its path as a chain of names up to the folder opened: a folder made inside holds its own name
  // and a link to its parent's, so writers nested thousands deep hold memory in the depth, not in
  // its square. Whole paths are joined when asked for.
  struct PathPiece {
    std::shared_ptr<const PathPiece> parent;
    std::string name;
  };
  void close_quietly() noexcept;
  std::shared_ptr<const PathPiece> path_;
#ifndef _WIN32
  int fd_ = -1;
#endif
};

}  // namespace dovrel
