#pragma once
// What the dialogs remember between runs, and when: the six fields of the last build that
// generated an image, offered again at the next start. A build that failed or was stopped
// changes nothing. Knows no toolkit: each dialog hands in its own place to keep the values (the
// registry on Windows, the desktop's settings file through Qt).

#include <optional>
#include <string>
#include <string_view>

#include "builder/build_defaults.h"
#include "builder/build_progress.h"
#include "builder/image_build_request.h"

namespace dovrel {

// One value per name, as text. Reading a name never written answers nothing.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> read(std::string_view name) const = 0;
  virtual void write(std::string_view name, const std::string& value) = 0;
};

// The names under which the fields are kept, the same in every store.
namespace setting {
inline constexpr char Source[] = "Source";
inline constexpr char Output[] = "Output";
inline constexpr char Size[] = "Size";
inline constexpr char Label[] = "Label";
inline constexpr char Offset[] = "Offset";
inline constexpr char Checksum[] = "Checksum";
}  // namespace setting

// The six fields as a dialog shows them; at first start the defaults.
struct DialogFields {
  std::string source_folder;
  std::string output_file;
  std::string target_size_text = DefaultTargetSizeText;
  bool add_checksum = DefaultAddChecksum;
  std::string volume_label = DefaultVolumeLabel;
  std::string start_offset_text = DefaultStartOffsetText;
};

// The fields to show at start: what the store holds, each missing or unusable value (a size
// that is not in the list, a checksum flag that is neither 0 nor 1) left at its default.
DialogFields remembered_fields(const SettingsStore& store);

// Called once a build is over with the request it ran: only a generated image is remembered.
void remember_build(SettingsStore& store, const ImageBuildRequest& request, BuildOutcome outcome);

// Whether the settings file at `path` may be opened: it is a regular file (links followed), or
// there is none yet. A FIFO, a device or a folder is not, and is never opened for long: the check
// itself opens without blocking. Always true on Windows, whose settings live in the registry.
bool settings_file_usable(const std::string& path);

// Where the save picker opens: the folder of the output field's path, or, when the field names
// no folder, the folder of the output used last. Empty when neither names one. A folder is what
// comes before the path's last "/" or "\" (a drive root keeps its separator: C:\).
std::string picker_folder(std::string_view output_field, std::string_view last_output);

}  // namespace dovrel
