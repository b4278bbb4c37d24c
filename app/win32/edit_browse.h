#pragma once
// The browse fields of the Windows dialog: window class "MfcEditBrowse", a single-line edit with
// a small browse button inside its right edge (see dovrel.rc for how it is put together).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace dovrel {

enum class BrowseMode {
  Folder = 2,  // the shell's folder picker, file-system folders only
  File = 1,    // the shell's save dialog, no filter and no default extension
};

// Registers the class for this program's dialogs; true when it is there (again) afterwards.
bool register_edit_browse_class(HINSTANCE instance);

void set_browse_mode(HWND edit, BrowseMode mode);
// The field's browse button (a child window of the edit), for tests.
HWND browse_button(HWND edit);

}  // namespace dovrel
