#pragma once
// The main dialog on the Win32 API: template 102 from the resources, the six fields, "Make" and
// "Cancel", the about box from the system menu. The build runs on a worker thread while the
// window stays live; a strip that the first build adds below the buttons shows how far it is.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <string>

#include "dialog/dialog_presenter.h"
#include "win32/edit_browse.h"
#include "win32/message_box.h"

namespace dovrel {

// Runs the dialog modally; answers the id that ended it (IDOK or IDCANCEL), or -1.
INT_PTR run_dovrel_dialog(HINSTANCE instance);

// The same dialog without a modal loop, for tests: it hides itself when it ends and answers the
// id that ended it through ended_with; its window owns its state, which goes when it is
// destroyed. It remembers the fields of the last generated image under `settings_key` of
// HKEY_CURRENT_USER (the real dialog: Software\Dovrel), so a test never touches the user's.
HWND create_dovrel_dialog(HINSTANCE instance, const std::wstring& settings_key);
// 0 while the dialog created by create_dovrel_dialog runs, else the id that ended it.
INT_PTR ended_with(HWND dialog);
// True from "Make" until the build's worker has ended.
bool build_running(HWND dialog);
// True while the dialog's build waits for one of its message boxes to be shown.
bool build_waits(HWND dialog);
// True while the dialog's build has the busy cursor on (message boxes included).
bool build_is_busy(HWND dialog);

// For tests, on one dialog: its message boxes go to `function` (empty: the system's boxes back);
// its "..." buttons ask `picker` (empty: the shell's pickers back); the builds that its "Make"
// starts work on `host` (none: the real host); the save dialog that the output's "..."
// would open now.
void set_message_box_function(HWND dialog, MessageBoxFunction function);
void set_browse_picker(HWND dialog, BrowsePicker picker);
void set_host_files(HWND dialog, std::shared_ptr<HostFileSystem> host);
SaveDialogSetup output_save_setup(HWND dialog);

// The about box, modal over `owner`, centred on it.
void show_about_box(HWND owner);

}  // namespace dovrel
