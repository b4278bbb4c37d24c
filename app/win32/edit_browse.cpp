#include "app/win32/edit_browse.h"

#include <shobjidl.h>

#include <algorithm>
#include <string>
#include <utility>

namespace dovrel {

namespace {

constexpr wchar_t ClassName[] = L"MfcEditBrowse";
constexpr wchar_t ModeProperty[] = L"DovrelBrowseMode";
constexpr wchar_t StateProperty[] = L"DovrelBrowseButton";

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

// The shell's picker: the picked path, or nothing when the user cancelled.
std::wstring pick(HWND edit, BrowseMode mode, const std::wstring& current) {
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

BrowsePicker& custom_picker() {
  static BrowsePicker picker;
  return picker;
}

void browse(HWND edit) {
  const auto stored =
      static_cast<BrowseMode>(reinterpret_cast<INT_PTR>(GetPropW(edit, ModeProperty)));
  const BrowseMode mode = stored == BrowseMode::File ? BrowseMode::File : BrowseMode::Folder;
  const std::wstring current = window_text(edit);
  const std::wstring picked =
      custom_picker() ? custom_picker()(edit, mode, current) : pick(edit, mode, current);
  if (!picked.empty()) SetWindowTextW(edit, picked.c_str());
  SetFocus(edit);
}

// The button lives in the edit's non-client area, in a strip between the client area and the
// right border: no child window over the edit's own painting, and the text can never run under
// it. Its states, in a window property: the mouse went down on it, and it is drawn pushed.
constexpr INT_PTR Tracking = 1;
constexpr INT_PTR Pushed = 2;

INT_PTR button_state(HWND edit) { return reinterpret_cast<INT_PTR>(GetPropW(edit, StateProperty)); }

void set_button_state(HWND edit, INT_PTR state) {
  SetPropW(edit, StateProperty, reinterpret_cast<HANDLE>(state));
}

// As wide as the client area is high, and never narrower than a scroll bar.
int button_width(int client_height) {
  return std::max(client_height, GetSystemMetrics(SM_CXVSCROLL)) + 2;
}

// The strip from the client area's right edge to the inner side of the right border, as high as
// the client area; in window coordinates (0, 0 at the window's top left corner).
RECT button_in_window(HWND edit) {
  RECT window{};
  GetWindowRect(edit, &window);
  RECT client{};
  GetClientRect(edit, &client);
  MapWindowPoints(edit, nullptr, reinterpret_cast<POINT*>(&client), 2);
  const int border = client.left - window.left;
  RECT button{client.right - window.left, client.top - window.top,
              window.right - window.left - border, client.bottom - window.top};
  if (button.right < button.left) button.right = button.left;
  return button;
}

bool over_button(HWND edit, POINT screen) {
  const RECT button = browse_button_rect(edit);
  return PtInRect(&button, screen) != FALSE;
}

void paint_button(HWND edit) {
  RECT button = button_in_window(edit);
  if (IsRectEmpty(&button)) return;
  const HDC dc = GetWindowDC(edit);
  if (dc == nullptr) return;
  const bool pushed = (button_state(edit) & Pushed) != 0;
  const bool enabled = IsWindowEnabled(edit) != FALSE;
  DrawFrameControl(dc, &button, DFC_BUTTON,
                   DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
  const auto font = reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0));
  const HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  if (pushed) OffsetRect(&button, 1, 1);
  DrawTextW(dc, L"...", 3, &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (old_font != nullptr) SelectObject(dc, old_font);
  ReleaseDC(edit, dc);
}

POINT screen_point(LPARAM lparam) {
  return POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

POINT client_to_screen(HWND edit, LPARAM lparam) {
  POINT point = screen_point(lparam);  // same packing, client coordinates
  ClientToScreen(edit, &point);
  return point;
}

// Over the button the hit test answers a piece of border, which does nothing of its own; the
// mouse-down on it is taken here and the button follows the mouse until it is released.
constexpr LRESULT ButtonHit = HTBORDER;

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
    case WM_NCPAINT: {
      const LRESULT result = CallWindowProcW(edit_procedure, edit, message, wparam, lparam);
      paint_button(edit);
      return result;
    }
    case WM_ENABLE: {
      const LRESULT result = CallWindowProcW(edit_procedure, edit, message, wparam, lparam);
      paint_button(edit);
      return result;
    }
    case WM_NCHITTEST:
      if (over_button(edit, screen_point(lparam))) return ButtonHit;
      break;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      if (wparam == ButtonHit && over_button(edit, screen_point(lparam))) {
        set_button_state(edit, Tracking | Pushed);
        SetCapture(edit);
        paint_button(edit);
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      if (button_state(edit) & Tracking) {
        const bool over = over_button(edit, client_to_screen(edit, lparam));
        const INT_PTR state = Tracking | (over ? Pushed : 0);
        if (state != button_state(edit)) {
          set_button_state(edit, state);
          paint_button(edit);
        }
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (button_state(edit) & Tracking) {
        const bool released_over_button = over_button(edit, client_to_screen(edit, lparam));
        set_button_state(edit, 0);
        ReleaseCapture();
        paint_button(edit);
        if (released_over_button) browse(edit);
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      if ((button_state(edit) & Tracking) && reinterpret_cast<HWND>(lparam) != edit) {
        set_button_state(edit, 0);
        paint_button(edit);
      }
      break;
    case WM_NCDESTROY:
      RemovePropW(edit, ModeProperty);
      RemovePropW(edit, StateProperty);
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

void set_browse_mode(HWND edit, BrowseMode mode) {
  SetPropW(edit, ModeProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(mode)));
}

RECT browse_button_rect(HWND edit) {
  RECT button = button_in_window(edit);
  RECT window{};
  GetWindowRect(edit, &window);
  OffsetRect(&button, window.left, window.top);
  return button;
}

void set_browse_picker(BrowsePicker picker) { custom_picker() = std::move(picker); }

}  // namespace dovrel
