#pragma once
// The browse fields of the Windows dialog: window class "MfcEditBrowse", a single-line edit with
// a small "..." browse button in a strip at its right edge (see dovrel.rc for how it is built).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>

namespace dovrel {

enum class BrowseMode {
  Folder = 2,  // the shell's folder picker, file-system folders only
  File = 1,    // the shell's save dialog, no filter and no default extension
};

// Registers the class for this program's dialogs; true when it is there (again) afterwards.
bool register_edit_browse_class(HINSTANCE instance);

void set_browse_mode(HWND edit, BrowseMode mode);

// Where the field's browse button is, in screen coordinates; empty when the field is too small
// to hold one.
RECT browse_button_rect(HWND edit);

// Shows the picker for a field and answers the picked path, or nothing when the user cancelled.
// Tests put their own in place; an empty function brings the shell's dialogs back.
using BrowsePicker =
    std::function<std::wstring(HWND edit, BrowseMode mode, const std::wstring& current)>;
void set_browse_picker(BrowsePicker picker);

}  // namespace dovrel
