#include "win32/edit_browse.h"

#include <shobjidl.h>

#include <algorithm>
#include <string>
#include <utility>

#include "dialog/dialog_settings.h"
#include "platform/program_arguments.h"

namespace dovrel {

namespace {

constexpr wchar_t ClassName[] = L"MfcEditBrowse";
constexpr wchar_t ModeProperty[] = L"DovrelBrowseMode";
constexpr wchar_t ButtonProperty[] = L"DovrelBrowseButton";

// The system edit's own procedure, which the subclassed one hands every message on to: a window
// procedure has no context of its own, and the class is registered once for the process.
WNDPROC edit_procedure = nullptr;

// One COM interface held for a scope.
template <class Interface>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  Interface** out() { return &pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_ = nullptr;
};

std::wstring window_text(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void set_start_folder(IFileDialog* dialog, const std::wstring& folder) {
  if (folder.empty()) return;
  ComRef<IShellItem> item;
  if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(item.out())))) {
    dialog->SetFolder(item.get());
  }
}

// The shell's picker: the picked path, or nothing when the user cancelled.
std::wstring pick(HWND edit, BrowseMode mode, const std::wstring& current,
                  const std::wstring& last_output) {
  ComRef<IFileDialog> dialog;
  const CLSID& kind = mode == BrowseMode::Folder ? CLSID_FileOpenDialog : CLSID_FileSaveDialog;
  if (FAILED(CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                              reinterpret_cast<void**>(dialog.out())))) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM;
  if (mode == BrowseMode::Folder) options |= FOS_PICKFOLDERS;
  dialog->SetOptions(options);

  if (mode == BrowseMode::Folder) {
    set_start_folder(dialog.get(), current);  // where the field points, when it names something
  } else {
    const SaveDialogSetup setup = save_dialog_setup(current, last_output);
    std::vector<COMDLG_FILTERSPEC> types;
    for (const auto& [name, patterns] : setup.file_types) types.push_back({name.c_str(), patterns.c_str()});
    dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
    dialog->SetFileTypeIndex(1);
    dialog->SetDefaultExtension(setup.default_extension.c_str());
    set_start_folder(dialog.get(), setup.folder);
    if (!setup.file_name.empty()) dialog->SetFileName(setup.file_name.c_str());
  }
  if (dialog->Show(GetAncestor(edit, GA_ROOT)) != S_OK) return {};
  ComRef<IShellItem> result;
  if (FAILED(dialog->GetResult(result.out()))) return {};
  PWSTR path = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return {};
  std::wstring picked(path);
  CoTaskMemFree(path);
  return picked;
}

BrowseMode mode_of(HWND edit) {
  const auto stored =
      static_cast<BrowseMode>(reinterpret_cast<INT_PTR>(GetPropW(edit, ModeProperty)));
  return stored == BrowseMode::File ? BrowseMode::File : BrowseMode::Folder;
}

// As wide as the client area is high, and never narrower than a scroll bar.
int button_width(int client_height) {
  return std::max(client_height, GetSystemMetrics(SM_CXVSCROLL)) + 2;
}

// The strip from the client area's right edge to the inner side of the right border, as high as
// the client area; in window coordinates (0, 0 at the window's top left corner).
RECT strip_in_window(HWND edit) {
  RECT window{};
  GetWindowRect(edit, &window);
  RECT client{};
  GetClientRect(edit, &client);
  MapWindowPoints(edit, nullptr, reinterpret_cast<POINT*>(&client), 2);
  const int border = client.left - window.left;
  RECT strip{client.right - window.left, client.top - window.top,
             window.right - window.left - border, client.bottom - window.top};
  if (strip.right < strip.left) strip.right = strip.left;
  return strip;
}

// The button is a window of its own, so that the keyboard reaches it; it lies in the edit's
// strip, and the edit leaves that strip out of its window region, so that the button below it
// shows there and takes the clicks. The text can never run under it.
void place_button(HWND edit) {
  const HWND button = browse_button(edit);
  if (button == nullptr) return;
  const RECT strip = strip_in_window(edit);
  RECT window{};
  GetWindowRect(edit, &window);
  RECT on_parent = strip;
  OffsetRect(&on_parent, window.left, window.top);
  MapWindowPoints(nullptr, GetParent(edit), reinterpret_cast<POINT*>(&on_parent), 2);
  SetWindowPos(button, edit, on_parent.left, on_parent.top, on_parent.right - on_parent.left,
               on_parent.bottom - on_parent.top, SWP_NOACTIVATE);
  const HRGN region = CreateRectRgn(0, 0, window.right - window.left, window.bottom - window.top);
  const HRGN hole = CreateRectRgn(strip.left, strip.top, strip.right, strip.bottom);
  CombineRgn(region, region, hole, RGN_DIFF);
  DeleteObject(hole);
  SetWindowRgn(edit, region, TRUE);  // the window owns the region from here on
}

LRESULT CALLBACK edit_browse_procedure(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE: {
      const LRESULT result = CallWindowProcW(edit_procedure, edit, message, wparam, lparam);
      // Either form of the message starts with the rectangle that becomes the client area.
      RECT& client = *reinterpret_cast<RECT*>(lparam);
      const int width = std::min<int>(button_width(client.bottom - client.top),
                                      std::max<int>(0, client.right - client.left));
      client.right -= width;
      return result;
    }
    case WM_WINDOWPOSCHANGED: {
      const LRESULT result = CallWindowProcW(edit_procedure, edit, message, wparam, lparam);
      const auto& position = *reinterpret_cast<const WINDOWPOS*>(lparam);
      if ((position.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) place_button(edit);
      return result;
    }
    case WM_ENABLE:
      if (const HWND button = browse_button(edit)) EnableWindow(button, static_cast<BOOL>(wparam));
      break;
    case WM_NCDESTROY:
      RemovePropW(edit, ModeProperty);
      RemovePropW(edit, ButtonProperty);
      break;
    default:
      break;
  }
  return CallWindowProcW(edit_procedure, edit, message, wparam, lparam);
}

}  // namespace

bool register_edit_browse_class(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, ClassName, &existing)) return true;

  WNDCLASSEXW edit{};
  edit.cbSize = sizeof edit;
  if (!GetClassInfoExW(nullptr, L"EDIT", &edit)) return false;
  edit_procedure = edit.lpfnWndProc;
  edit.lpfnWndProc = edit_browse_procedure;
  edit.hInstance = instance;
  edit.lpszClassName = ClassName;
  // A parent's DC would let the edit's own drawing reach past its client area, onto the button.
  edit.style &= ~static_cast<UINT>(CS_GLOBALCLASS | CS_PARENTDC);
  return RegisterClassExW(&edit) != 0;
}

void set_browse_mode(HWND edit, BrowseMode mode, int button_id) {
  SetPropW(edit, ModeProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(mode)));
  if (browse_button(edit) != nullptr) return;
  const HWND button = CreateWindowExW(
      0, L"Button", L"...", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
      GetParent(edit), reinterpret_cast<HMENU>(static_cast<INT_PTR>(button_id)),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(edit, GWLP_HINSTANCE)), nullptr);
  if (button == nullptr) return;
  SendMessageW(button, WM_SETFONT, SendMessageW(edit, WM_GETFONT, 0, 0), FALSE);
  SetPropW(edit, ButtonProperty, button);
  EnableWindow(button, IsWindowEnabled(edit));
  place_button(edit);
}

HWND browse_button(HWND edit) { return static_cast<HWND>(GetPropW(edit, ButtonProperty)); }

RECT browse_button_rect(HWND edit) {
  RECT rect{};
  if (const HWND button = browse_button(edit)) GetWindowRect(button, &rect);
  return rect;
}

void browse(HWND edit, BrowseState& state) {
  const BrowseMode mode = mode_of(edit);
  const std::wstring current = window_text(edit);
  const std::wstring picked = state.picker ? state.picker(edit, mode, current)
                                           : pick(edit, mode, current, state.last_output);
  if (!picked.empty()) {
    SetWindowTextW(edit, picked.c_str());
    if (mode == BrowseMode::File) state.last_output = picked;
  }
  SetFocus(edit);
}

SaveDialogSetup save_dialog_setup(const std::wstring& current, const std::wstring& last_output) {
  SaveDialogSetup setup;
  setup.folder = wide_text(picker_folder(utf8_text(current), utf8_text(last_output)));
  const std::size_t slash = current.find_last_of(L"/\\");
  setup.file_name = slash == std::wstring::npos ? current : current.substr(slash + 1);
  setup.file_types = {{L"Image files (*.img;*.bin)", L"*.img;*.bin"}, {L"All files", L"*.*"}};
  setup.default_extension = L"img";
  return setup;
}

}  // namespace dovrel
