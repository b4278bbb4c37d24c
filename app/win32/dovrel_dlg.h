#pragma once
// The main dialog on the Win32 API: template 102 from the resources, the six fields, "Make" and
// "Cancel", the about box from the system menu. The build runs on a worker thread while the
// window stays live; a strip that the first build adds below the buttons shows how far it is.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace dovrel {

// Runs the dialog modally; answers the id that ended it (IDOK or IDCANCEL), or -1.
INT_PTR run_dovrel_dialog(HINSTANCE instance);

// The same dialog without a modal loop, for tests: it hides itself when it ends and answers the
// id that ended it through ended_with.
HWND create_dovrel_dialog(HINSTANCE instance);
// 0 while the dialog created by create_dovrel_dialog runs, else the id that ended it.
INT_PTR ended_with(HWND dialog);
// True from "Make" until the build's worker has ended.
bool build_running(HWND dialog);

// Where the dialog remembers the fields of the last generated image: a key under
// HKEY_CURRENT_USER: Software\Dovrel unless a test names its own.
void set_settings_key(const std::wstring& key);

// The about box, modal over `owner`, centred on it.
void show_about_box(HWND owner);

}  // namespace dovrel
