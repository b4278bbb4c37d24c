#include "win32/dovrel_dlg.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialog/build_strip.h"
#include "dialog/dialog_layout.h"
#include "dialog/dialog_presenter.h"
#include "dialog/dialog_settings.h"
#include "platform/program_arguments.h"
#include "win32/edit_browse.h"
#include "win32/message_box.h"
#include "win32/resource.h"

namespace dovrel {

namespace {

// The worker asks for the window's thread with this; the dialog then serves the build.
constexpr UINT WM_BUILD_WAKE = WM_APP + 1;
constexpr UINT_PTR ProgressTimer = 1;
// The current file keeps to the strip text's first row, its middle elided.
constexpr DialogUnitRect ProgressTextRect{StripTextRect.x, StripTextRect.y, StripTextRect.cx, 8};

// What Make locks while a build runs.
constexpr int LockedControls[] = {IDC_SOURCE_BROWSE, IDC_OUTPUT_BROWSE, IDC_SIZE_LIST, IDC_CHECKSUM,
                                  IDC_LABEL,         IDC_OFFSET,        IDC_MAKE};

// The fields of the last generated image, as text values under the current user's key.
class RegistryStore final : public SettingsStore {
 public:
  std::wstring subkey = L"Software\\Dovrel";  // of HKEY_CURRENT_USER; tests name their own

  std::optional<std::string> read(std::string_view name) const override {
    const std::wstring value_name = wide_text(name);
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value_name.c_str(), RRF_RT_REG_SZ,
                     nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value_name.c_str(), RRF_RT_REG_SZ,
                     nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return utf8_text(text);
  }
  void write(std::string_view name, const std::string& value) override {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return;  // nothing to remember with; the build itself went well
    }
    const std::wstring text = wide_text(value);
    RegSetValueExW(key, wide_text(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
};

// The dialog's window as its presenter sees it; what the presenter has it do is below.
struct DialogState final : DialogWindow {
  HWND dialog = nullptr;
  HICON icon = nullptr;
  bool modal = true;
  INT_PTR ended_with = 0;

  HWND focus_before_build = nullptr;
  // Where texts that the dialog font draws wider than the template needed more room.
  std::vector<LayoutBand> bands;
  HWND progress_bar = nullptr;
  HWND progress_text = nullptr;
  HWND result_text = nullptr;

  // A modeless dialog's window owns its state once it is created, and lets it go at the end.
  bool owned_by_window = false;

  std::unique_ptr<MessageBoxNotifier> boxes;
  RegistryStore store;
  BrowseState browsing;
  // Last: a running build is abandoned before anything else goes.
  std::unique_ptr<DialogPresenter> presenter;

  void wake() override;
  void show_strip() override;
  void set_building(bool building) override;
  void draw_strip(const StripView& view) override;
  bool confirm_stop_and_close() override;
  void end_dialog(int result) override;
  void focus_field(DialogField field) override;
};

DialogState* state_of(HWND dialog) {
  return reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

std::wstring window_text(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::string field_text(HWND dialog, int id) { return utf8_text(window_text(GetDlgItem(dialog, id))); }

std::string selected_size(HWND dialog) {
  const HWND list = GetDlgItem(dialog, IDC_SIZE_LIST);
  const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(SendMessageW(list, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
  return utf8_text(text);
}

void DialogState::end_dialog(int result) {
  if (modal) {
    EndDialog(dialog, result);
  } else {
    ended_with = result;
    ShowWindow(dialog, SW_HIDE);
  }
}

void DialogState::focus_field(DialogField field) {
  int id = 0;
  switch (field) {
    case DialogField::None:
      return;
    case DialogField::Source:
      id = IDC_SOURCE_BROWSE;
      break;
    case DialogField::Output:
      id = IDC_OUTPUT_BROWSE;
      break;
    case DialogField::Size:
      id = IDC_SIZE_LIST;
      break;
    case DialogField::Label:
      id = IDC_LABEL;
      break;
    case DialogField::Offset:
      id = IDC_OFFSET;
      break;
  }
  // As Tab does: an edit's text is selected, so that typing replaces what was refused.
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

void add_about_command(HWND dialog) {
  const HMENU menu = GetSystemMenu(dialog, FALSE);
  if (menu == nullptr) return;
  wchar_t text[256] = {};
  const int length = LoadStringW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)),
                                 IDS_ABOUTBOX, text, static_cast<int>(std::size(text)));
  if (length <= 0) return;
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, text);
}

std::wstring class_name(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

// The width that shows a control's text on one line, in the control's own font.
int one_line_width(HWND control, UINT format) {
  const std::wstring text = window_text(control);
  const HDC dc = GetDC(control);
  const HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT extent{};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_SINGLELINE | format);
  SelectObject(dc, old_font);
  ReleaseDC(control, dc);
  return extent.right - extent.left;
}

LayoutControl layout_control(HWND dialog, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  LayoutControl placed{{rect.left, rect.top, rect.right, rect.bottom}, LayoutRole::Field, 0};
  const std::wstring kind = class_name(control);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  if (_wcsicmp(kind.c_str(), L"Static") == 0) {
    if ((style & SS_TYPEMASK) == SS_BLACKFRAME) {
      placed.role = LayoutRole::Frame;
    } else if ((style & SS_TYPEMASK) == SS_LEFT) {
      placed.role = LayoutRole::Text;
      placed.needed_width = one_line_width(control, (style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
    }
  } else if (_wcsicmp(kind.c_str(), L"Button") == 0) {
    const DWORD type = style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
      placed.role = LayoutRole::Text;
      // The box, the room between box and text, then the text.
      const HDC screen = GetDC(control);
      const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
      ReleaseDC(control, screen);
      int needed = MulDiv(13 + 4, dpi, 96) + one_line_width(control, 0);
      SIZE ideal{};
      if (SendMessageW(control, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal))) {
        needed = std::max<int>(needed, ideal.cx);
      }
      placed.needed_width = needed;
    } else {
      placed.role = LayoutRole::Button;
    }
  }
  return placed;
}

// Where the dialog font draws a text wider than its rectangle, the control grows into the room
// beside it; without room, what lies right of it moves along and the dialog grows.
void fit_texts_to_font(HWND dialog, DialogState& state) {
  std::vector<HWND> windows;
  std::vector<LayoutControl> controls;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    if (id == IDC_SOURCE_BROWSE_BUTTON || id == IDC_OUTPUT_BROWSE_BUTTON) continue;  // go with their field
    windows.push_back(child);
    controls.push_back(layout_control(dialog, child));
  }
  const std::vector<LayoutControl> before = controls;
  RECT client{};
  GetClientRect(dialog, &client);
  RECT spacing{7, 0, 1, 0};  // the template's margin to the edges; room between neighbours
  MapDialogRect(dialog, &spacing);
  const TextFit fit = fit_texts(controls, client.right, spacing.left, spacing.right);
  state.bands = fit.bands;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const LayoutRect& now = controls[i].rect;
    const LayoutRect& was = before[i].rect;
    if (now.left == was.left && now.right == was.right) continue;
    if (now.width() == was.width()) {
      SetWindowPos(windows[i], nullptr, now.left, now.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      continue;
    }
    int height = now.bottom - now.top;
    if (_wcsicmp(class_name(windows[i]).c_str(), L"ComboBox") == 0) {
      RECT dropped{};  // a drop-down list's window is as high as its open list
      SendMessageW(windows[i], CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
      height = dropped.bottom - dropped.top;
    }
    SetWindowPos(windows[i], nullptr, now.left, now.top, now.width(), height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (fit.extra_width > 0) {
    RECT window{};
    GetWindowRect(dialog, &window);
    SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left + fit.extra_width,
                 window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

BOOL on_init_dialog(HWND dialog, DialogState* state) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  state->dialog = dialog;
  state->boxes = std::make_unique<MessageBoxNotifier>(dialog);
  state->presenter = std::make_unique<DialogPresenter>(*state, *state->boxes, state->store);
  add_about_command(dialog);
  SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state->icon));
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state->icon));

  set_browse_mode(GetDlgItem(dialog, IDC_SOURCE_BROWSE), BrowseMode::Folder, IDC_SOURCE_BROWSE_BUTTON);
  set_browse_mode(GetDlgItem(dialog, IDC_OUTPUT_BROWSE), BrowseMode::File, IDC_OUTPUT_BROWSE_BUTTON);
  const HWND sizes = GetDlgItem(dialog, IDC_SIZE_LIST);
  for (const std::int32_t mib : TargetSizes) {
    SendMessageW(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(mib).c_str()));
  }
  // The last generated image's fields, or the defaults at the very first start.
  const DialogFields fields = state->presenter->initial_fields();
  SetDlgItemTextW(dialog, IDC_SOURCE_BROWSE, wide_text(fields.source_folder).c_str());
  SetDlgItemTextW(dialog, IDC_OUTPUT_BROWSE, wide_text(fields.output_file).c_str());
  state->browsing.last_output = wide_text(fields.output_file);
  const LRESULT size = SendMessageW(sizes, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(wide_text(fields.target_size_text).c_str()));
  SendMessageW(sizes, CB_SETCURSEL, size == CB_ERR ? 0 : static_cast<WPARAM>(size), 0);
  CheckDlgButton(dialog, IDC_CHECKSUM, fields.add_checksum ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemTextW(dialog, IDC_LABEL, wide_text(fields.volume_label).c_str());
  SetDlgItemTextW(dialog, IDC_OFFSET, wide_text(fields.start_offset_text).c_str());

  fit_texts_to_font(dialog, *state);
  centre_window(dialog, nullptr);
  return TRUE;  // the focus goes to the first tab stop, the source field
}

// A rectangle in dialog units, origin and size each mapped on its own as the dialog manager does.
RECT pixels_of(HWND dialog, const DialogUnitRect& units) {
  RECT origin{units.x, units.y, units.cx, units.cy};
  MapDialogRect(dialog, &origin);
  return origin;  // left and top, then width and height
}

HWND create_strip_control(HWND dialog, const wchar_t* window_class, DWORD style, int id,
                          const DialogUnitRect& units) {
  const RECT size = pixels_of(dialog, units);
  const LayoutRect placed = apply_bands({size.left, size.top, size.left + size.right, size.top + size.bottom},
                                        state_of(dialog)->bands);
  const RECT at{placed.left, placed.top, placed.width(), placed.bottom - placed.top};
  const HWND control = CreateWindowExW(
      0, window_class, L"", WS_CHILD | style, at.left, at.top, at.right, at.bottom, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
  SendMessageW(control, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  return control;
}

// The template stays as it is until the first build; the strip then stays for the results.
void DialogState::show_strip() {
  if (progress_bar != nullptr) return;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  // The client area becomes the template's height and the strip's, mapped as one.
  RECT grown{0, 0, 0, DialogTemplateHeight + BuildStripHeight};
  MapDialogRect(dialog, &grown);
  RECT client{};
  GetClientRect(dialog, &client);
  RECT window{};
  GetWindowRect(dialog, &window);
  SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left,
               window.bottom - window.top + grown.bottom - client.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  progress_bar =
      create_strip_control(dialog, PROGRESS_CLASSW, WS_VISIBLE, IDC_PROGRESS_BAR, ProgressBarRect);
  SendMessageW(progress_bar, PBM_SETRANGE32, 0, 1000);
  progress_text = create_strip_control(
      dialog, L"Static", WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS | SS_NOPREFIX,
      IDC_PROGRESS_TEXT, ProgressTextRect);
  result_text =
      create_strip_control(dialog, L"Static", SS_LEFT | SS_NOPREFIX, IDC_RESULT_TEXT, StripTextRect);
}

void set_text_if_changed(HWND window, const std::wstring& text) {
  if (window_text(window) != text) SetWindowTextW(window, text.c_str());
}

// A share of the bar in thousandths, or a bar that only shows that something goes on.
void set_bar(HWND bar, std::optional<int> per_mille) {
  const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
  if (per_mille) {
    if (style & PBS_MARQUEE) {
      SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
      SetWindowLongPtrW(bar, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    }
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(*per_mille), 0);
  } else if (!(style & PBS_MARQUEE)) {
    SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
    SendMessageW(bar, PBM_SETMARQUEE, TRUE, 50);
  }
}

void DialogState::draw_strip(const StripView& view) {
  set_bar(progress_bar, view.bar);
  if (!view.result) {
    set_text_if_changed(progress_text, wide_text(view.text));
    return;
  }
  // A bar taken back to empty may keep the chunk it drew last: drawn anew, whole.
  RedrawWindow(progress_bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  SetWindowTextW(result_text, wide_text(view.text).c_str());
  ShowWindow(progress_text, SW_HIDE);
  ShowWindow(result_text, SW_SHOW);
}

void DialogState::set_building(bool building) {
  if (building) {
    // The focus must not be left on a control that is about to be disabled.
    const HWND focus = GetFocus();
    focus_before_build = nullptr;
    for (const int id : LockedControls) {
      if (GetDlgItem(dialog, id) == focus) focus_before_build = focus;
    }
    if (focus_before_build != nullptr) {
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDCANCEL)),
                   TRUE);
    }
  }
  for (const int id : LockedControls) EnableWindow(GetDlgItem(dialog, id), building ? FALSE : TRUE);
  if (building) {
    ShowWindow(result_text, SW_HIDE);
    ShowWindow(progress_text, SW_SHOW);
    SetTimer(dialog, ProgressTimer, static_cast<UINT>(ProgressPollMs), nullptr);
  } else {
    KillTimer(dialog, ProgressTimer);
    if (focus_before_build != nullptr) {
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus_before_build), TRUE);
    }
    focus_before_build = nullptr;
  }
}

// Closing the window (Escape, the close box, Alt+F4) while a build runs asks first.
bool DialogState::confirm_stop_and_close() {
  return boxes->show(wide_text(StopAndCloseQuestion), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
         IDYES;
}

// The worker has something for the window's thread: a message to show, or the end of the build.
void DialogState::wake() { PostMessageW(dialog, WM_BUILD_WAKE, 0, 0); }

void on_make(HWND dialog) {
  DialogFields fields;
  fields.source_folder = field_text(dialog, IDC_SOURCE_BROWSE);
  fields.output_file = field_text(dialog, IDC_OUTPUT_BROWSE);
  fields.target_size_text = selected_size(dialog);
  fields.add_checksum = IsDlgButtonChecked(dialog, IDC_CHECKSUM) == BST_CHECKED;
  fields.volume_label = field_text(dialog, IDC_LABEL);
  fields.start_offset_text = field_text(dialog, IDC_OFFSET);
  state_of(dialog)->presenter->make(fields);
}

// Minimised, the dialog shows its icon in the middle of what is left of it.
bool paint_icon(HWND dialog, const DialogState& state) {
  if (!IsIconic(dialog)) return false;
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(dialog, &paint);
  SendMessageW(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client{};
  GetClientRect(dialog, &client);
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, state.icon);
  EndPaint(dialog, &paint);
  return true;
}

// A WM_COMMAND that says the user changed one of the six fields.
bool field_changed(int id, int code) {
  switch (id) {
    case IDC_SOURCE_BROWSE:
    case IDC_OUTPUT_BROWSE:
    case IDC_LABEL:
    case IDC_OFFSET:
      return code == EN_CHANGE;
    case IDC_SIZE_LIST:
      return code == CBN_SELCHANGE;
    case IDC_CHECKSUM:
      return code == BN_CLICKED;
    default:
      return false;
  }
}

INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return on_init_dialog(dialog, reinterpret_cast<DialogState*>(lparam));
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == IDM_ABOUTBOX) {
        show_about_box(dialog);
        return TRUE;
      }
      return FALSE;
    case WM_PAINT:
      if (const DialogState* state = state_of(dialog)) return paint_icon(dialog, *state);
      return FALSE;
    case WM_QUERYDRAGICON:
      if (const DialogState* state = state_of(dialog)) return reinterpret_cast<INT_PTR>(state->icon);
      return FALSE;
    case WM_SETCURSOR:
      if (const DialogState* state = state_of(dialog); state != nullptr && state->presenter->building()) {
        // The window stays usable while the build runs: the arrow with the busy sign.
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_TIMER:
      if (wparam == ProgressTimer && state_of(dialog) != nullptr) {
        state_of(dialog)->presenter->tick();
        return TRUE;
      }
      return FALSE;
    case WM_BUILD_WAKE:
      if (DialogState* state = state_of(dialog)) state->presenter->serve();
      return TRUE;
    case WM_CLOSE:
      // The window's close button and Alt+F4; otherwise the dialog manager turns it into IDCANCEL.
      if (DialogState* state = state_of(dialog); state != nullptr && state->presenter->building()) {
        state->presenter->close(IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // A build still running (the window went away under it) stops and says nothing more.
      if (DialogState* state = state_of(dialog); state != nullptr && state->presenter) {
        state->presenter->abandon();
        KillTimer(dialog, ProgressTimer);
      }
      return FALSE;
    case WM_NCDESTROY:
      if (DialogState* state = state_of(dialog); state != nullptr && state->owned_by_window) {
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        const std::unique_ptr<DialogState> owned(state);
      }
      return FALSE;
    case WM_COMMAND:
      // Any change of a field: the line of a build that failed or was stopped goes.
      if (field_changed(LOWORD(wparam), HIWORD(wparam))) {
        if (DialogState* state = state_of(dialog); state != nullptr && state->presenter) {
          state->presenter->fields_edited();
        }
        return TRUE;
      }
      switch (LOWORD(wparam)) {
        case IDC_MAKE:
          if (HIWORD(wparam) == BN_CLICKED) on_make(dialog);
          return TRUE;
        case IDC_SOURCE_BROWSE_BUTTON:
          if (DialogState* state = state_of(dialog); state != nullptr && HIWORD(wparam) == BN_CLICKED) {
            browse(GetDlgItem(dialog, IDC_SOURCE_BROWSE), state->browsing);
          }
          return TRUE;
        case IDC_OUTPUT_BROWSE_BUTTON:
          if (DialogState* state = state_of(dialog); state != nullptr && HIWORD(wparam) == BN_CLICKED) {
            browse(GetDlgItem(dialog, IDC_OUTPUT_BROWSE), state->browsing);
          }
          return TRUE;
        case IDCANCEL:
          // While a build runs, "Cancel" stops it and the dialog stays; Escape, which the dialog
          // manager also reports as "Cancel", asks whether to stop it and close.
          if (DialogState* state = state_of(dialog)) {
            if ((GetKeyState(VK_ESCAPE) & 0x8000) != 0) {
              state->presenter->close(IDCANCEL);
            } else {
              state->presenter->cancel(IDCANCEL);
            }
          }
          return TRUE;
        // No default button: Enter anywhere but on a push button comes as IDOK. It must not end
        // the dialog and lose what was typed: it does nothing.
        case IDOK:
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK about_procedure(HWND about, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      centre_window(about, GetWindow(about, GW_OWNER));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        EndDialog(about, LOWORD(wparam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

HICON load_application_icon(HINSTANCE instance) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                       LR_DEFAULTCOLOR | LR_SHARED));
}

}  // namespace

INT_PTR run_dovrel_dialog(HINSTANCE instance) {
  if (!register_edit_browse_class(instance)) return -1;
  DialogState state;
  state.icon = load_application_icon(instance);
  return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_DOVREL_DIALOG), nullptr, dialog_procedure,
                         reinterpret_cast<LPARAM>(&state));
}

HWND create_dovrel_dialog(HINSTANCE instance, const std::wstring& settings_key) {
  if (!register_edit_browse_class(instance)) return nullptr;
  auto state = std::make_unique<DialogState>();
  state->icon = load_application_icon(instance);
  state->modal = false;
  state->store.subkey = settings_key;
  const HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_DOVREL_DIALOG), nullptr,
                                         dialog_procedure, reinterpret_cast<LPARAM>(state.get()));
  if (dialog == nullptr) return nullptr;  // a window that came and went never took it over
  state->owned_by_window = true;  // WM_NCDESTROY lets it go
  state.release();
  return dialog;
}

INT_PTR ended_with(HWND dialog) {
  const DialogState* state = state_of(dialog);
  return state != nullptr ? state->ended_with : -1;
}

bool build_running(HWND dialog) {
  const DialogState* state = state_of(dialog);
  return state != nullptr && state->presenter && state->presenter->building();
}

bool build_waits(HWND dialog) {
  const DialogState* state = state_of(dialog);
  return state != nullptr && state->presenter && state->presenter->build_waits();
}

bool build_is_busy(HWND dialog) {
  const DialogState* state = state_of(dialog);
  return state != nullptr && state->boxes && state->boxes->busy();
}

void set_message_box_function(HWND dialog, MessageBoxFunction function) {
  if (DialogState* state = state_of(dialog); state != nullptr && state->boxes) {
    state->boxes->set_function(std::move(function));
  }
}

void set_browse_picker(HWND dialog, BrowsePicker picker) {
  if (DialogState* state = state_of(dialog)) state->browsing.picker = std::move(picker);
}

void set_host_files(HWND dialog, std::shared_ptr<HostFileSystem> host) {
  if (DialogState* state = state_of(dialog); state != nullptr && state->presenter) {
    state->presenter->set_host_files(std::move(host));
  }
}

SaveDialogSetup output_save_setup(HWND dialog) {
  const DialogState* state = state_of(dialog);
  return save_dialog_setup(window_text(GetDlgItem(dialog, IDC_OUTPUT_BROWSE)),
                           state != nullptr ? state->browsing.last_output : std::wstring());
}

void show_about_box(HWND owner) {
  DialogBoxParamW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)),
                  MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, about_procedure, 0);
}

}  // namespace dovrel
