#include "dialog/dialog_settings.h"

#include <algorithm>
#include <iterator>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace dovrel {

namespace {

bool is_listed_size(const std::string& text) {
  return std::any_of(std::begin(TargetSizes), std::end(TargetSizes),
                     [&text](std::int32_t mib) { return std::to_string(mib) == text; });
}

}  // namespace

DialogFields remembered_fields(const SettingsStore& store) {
  DialogFields fields;
  if (auto value = store.read(setting::Source)) fields.source_folder = *value;
  if (auto value = store.read(setting::Output)) fields.output_file = *value;
  // The list offers its fourteen sizes only; anything else would leave it without a selection.
  if (auto value = store.read(setting::Size); value && is_listed_size(*value)) {
    fields.target_size_text = *value;
  }
  if (auto value = store.read(setting::Checksum); value && (*value == "0" || *value == "1")) {
    fields.add_checksum = *value == "1";
  }
  if (auto value = store.read(setting::Label)) fields.volume_label = *value;
  if (auto value = store.read(setting::Offset)) fields.start_offset_text = *value;
  return fields;
}

void remember_build(SettingsStore& store, const ImageBuildRequest& request, BuildOutcome outcome) {
  switch (outcome) {
    case BuildOutcome::Generated:
      break;
    case BuildOutcome::Failed:
    case BuildOutcome::Stopped:
      return;
  }
  store.write(setting::Source, request.source_folder);
  store.write(setting::Output, request.output_file);
  store.write(setting::Size, request.target_size_text);
  store.write(setting::Checksum, request.add_checksum ? "1" : "0");
  store.write(setting::Label, request.volume_label);
  store.write(setting::Offset, request.start_offset_text);
}

#ifdef _WIN32
bool settings_file_usable(const std::string&) { return true; }
#else
bool settings_file_usable(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; O_NOCTTY keeps a terminal from
  // becoming this process's.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // None yet: QSettings makes a regular one. A file there that cannot be opened is left alone.
    return errno == ENOENT;
  }
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  return regular;
}
#endif

namespace {

std::string folder_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return {};
  // C:\nand.img and /nand.img lie in a root, which keeps its separator.
  const bool root = slash == 0 || (slash == 2 && path[1] == ':');
  return std::string(path.substr(0, root ? slash + 1 : slash));
}

}  // namespace

std::string picker_folder(std::string_view output_field, std::string_view last_output) {
  std::string folder = folder_of(output_field);
  return folder.empty() ? folder_of(last_output) : folder;
}

}  // namespace dovrel
