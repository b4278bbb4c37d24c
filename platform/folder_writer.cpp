#include "platform/folder_writer.h"

#include <vector>

// The whole paths of a folder writer, spelled alike on every host but for the separator.

namespace dovrel {

namespace {

void append_name(std::string& path, const std::string& name) {
#ifdef _WIN32
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '\\';
#else
  if (path.empty() || path.back() != '/') path += '/';
#endif
  path += name;
}

}  // namespace

std::string FolderWriter::path() const {
  std::vector<const std::string*> names;
  for (const PathPiece* piece = path_.get(); piece != nullptr; piece = piece->parent.get()) {
    names.push_back(&piece->name);
  }
  if (names.empty()) return {};
  std::string path = *names.back();  // the folder opened, as the user named it
  for (auto name = names.rbegin() + 1; name != names.rend(); ++name) append_name(path, **name);
  return path;
}

std::string FolderWriter::entry_path(const std::string& name) const {
  std::string path = this->path();
  append_name(path, name);
  return path;
}

}  // namespace dovrel
