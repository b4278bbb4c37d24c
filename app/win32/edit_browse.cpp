#include "app/win32/edit_browse.h"

#include <shobjidl.h>

#include <algorithm>
#include <string>


namespace dovrel {

namespace {

constexpr wchar_t ClassName[] = L"MfcEditBrowse";
constexpr wchar_t ModeProperty[] = L"DovrelBrowseMode";
constexpr int ButtonId = 1;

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

// The picked path, or nothing when the user cancelled.
std::wstring pick(HWND edit, BrowseMode mode) {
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

  // Start where the field points, when it names something.
  const std::wstring current = window_text(edit);
  if (!current.empty()) {
    if (mode == BrowseMode::Folder) {
      ComRef<IShellItem> folder;
      if (SUCCEEDED(SHCreateItemFromParsingName(current.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(folder.out())))) {
        dialog->SetFolder(folder.operator->());
      }
    } else {
      dialog->SetFileName(current.c_str());
    }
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

void browse(HWND edit) {
  const auto mode = static_cast<BrowseMode>(reinterpret_cast<INT_PTR>(GetPropW(edit, ModeProperty)));
  const std::wstring picked = pick(edit, mode == BrowseMode::File ? BrowseMode::File : BrowseMode::Folder);
  if (!picked.empty()) SetWindowTextW(edit, picked.c_str());
  SetFocus(edit);
}

// The button is as wide as the field is high, and a little wider than its text.
void place_button(HWND edit) {
  const HWND button = GetDlgItem(edit, ButtonId);
  if (button == nullptr) return;
  RECT client{};
  GetClientRect(edit, &client);
  const int height = client.bottom - client.top;
  const int width = std::max(height, GetSystemMetrics(SM_CXVSCROLL)) + 2;
  MoveWindow(button, client.right - width, 0, width, height, TRUE);
  SendMessageW(edit, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, width + 1));
}

LRESULT CALLBACK edit_browse_procedure(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const LRESULT created = CallWindowProcW(edit_procedure, edit, message, wparam, lparam);
      if (created == -1) return created;
      SetWindowLongPtrW(edit, GWL_STYLE, GetWindowLongPtrW(edit, GWL_STYLE) | WS_CLIPCHILDREN);
      CreateWindowExW(0, L"BUTTON", L"...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 0, 0,
                      edit, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ButtonId)),
                      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(edit, GWLP_HINSTANCE)),
                      nullptr);
      place_button(edit);
      return created;
    }
    case WM_SETFONT: {
      const LRESULT result = CallWindowProcW(edit_procedure, edit, message, wparam, lparam);
      if (const HWND button = GetDlgItem(edit, ButtonId)) SendMessageW(button, WM_SETFONT, wparam, lparam);
      place_button(edit);  // a new font resets the margins
      return result;
    }
    case WM_SIZE: {
      const LRESULT result = CallWindowProcW(edit_procedure, edit, message, wparam, lparam);
      place_button(edit);
      return result;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == ButtonId && HIWORD(wparam) == BN_CLICKED) {
        browse(edit);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      RemovePropW(edit, ModeProperty);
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
  // The system edit draws through its parent's DC, which would paint over the button.
  edit.style &= ~static_cast<UINT>(CS_GLOBALCLASS | CS_PARENTDC);
  return RegisterClassExW(&edit) != 0;
}

void set_browse_mode(HWND edit, BrowseMode mode) {
  SetPropW(edit, ModeProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(mode)));
}

HWND browse_button(HWND edit) { return GetDlgItem(edit, ButtonId); }

}  // namespace dovrel
