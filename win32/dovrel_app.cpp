#include "win32/dovrel_app.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>

#include "win32/dovrel_dlg.h"

namespace dovrel {

namespace {

// COM for the folder picker and the save dialog, for as long as the dialog runs.
class ComApartment {
 public:
  ComApartment()
      : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (initialised_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

bool handle_is_usable(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

int run_dialog_application() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  const ComApartment com;
  run_dovrel_dialog(GetModuleHandleW(nullptr));
  return 0;
}

void prepare_console_output() {
  // Redirected streams (a file, a pipe) are used as they are; only a missing one is tied to
  // the console of the parent, when there is one.
  const bool out = handle_is_usable(STD_OUTPUT_HANDLE);
  const bool err = handle_is_usable(STD_ERROR_HANDLE);
  if ((!out || !err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
  }
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace dovrel
