#pragma once
// The browse fields of the Windows dialog: window class "MfcEditBrowse", a single-line edit with
// a small "..." push button in a strip at its right edge (see dovrel.rc for how it is built).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dovrel {

enum class BrowseMode {
  Folder = 2,  // the shell's folder picker, file-system folders only
  File = 1,    // the shell's save dialog for an image file
};

// Registers the class for this program's dialogs; true when it is there (again) afterwards.
bool register_edit_browse_class(HINSTANCE instance);

// Sets the field's mode and gives it its "..." button: a push button with the id `button_id`, a
// tab stop right after the field, that lies in the field's strip and follows the field when it
// moves or grows. The dialog calls browse() when the button is pressed.
void set_browse_mode(HWND edit, BrowseMode mode, int button_id);

// The field's "..." button, or null.
HWND browse_button(HWND edit);

// Where the field's browse button is, in screen coordinates; empty when the field has none.
RECT browse_button_rect(HWND edit);

// Shows the picker for a field and answers the picked path, or nothing when the user cancelled.
using BrowsePicker =
    std::function<std::wstring(HWND edit, BrowseMode mode, const std::wstring& current)>;

// What the browse fields of one dialog keep while it lives.
struct BrowseState {
  // The last output path picked or used: where the save dialog opens when the field names no
  // folder.
  std::wstring last_output;
  // Tests put their own picker here; empty: the shell's dialogs.
  BrowsePicker picker;
};

// Shows the picker for a field and puts the picked path into it; a cancelled picker leaves the
// field as it was. The focus goes back to the field. An output picked becomes the last output.
void browse(HWND edit, BrowseState& state);

// The save dialog's set-up for an output field holding `current`: where it opens, the name it
// offers, its file types and the extension added to a name typed without one.
struct SaveDialogSetup {
  std::wstring folder;     // empty: the shell's own choice
  std::wstring file_name;  // the field's file name, without its folder
  std::vector<std::pair<std::wstring, std::wstring>> file_types;  // shown name, patterns
  std::wstring default_extension;
};
SaveDialogSetup save_dialog_setup(const std::wstring& current, const std::wstring& last_output);

}  // namespace dovrel
