#include "app/win32/dovrel_dlg.h"

#include <memory>
#include <string>

#include "app/image_build_request.h"
#include "app/make_action.h"
#include "app/program_arguments.h"
#include "app/win32/edit_browse.h"
#include "app/win32/message_box.h"
#include "app/win32/resource.h"

namespace dovrel {

namespace {

struct DialogState {
  HICON icon = nullptr;
  bool modal = true;
  INT_PTR ended_with = 0;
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

void end_dialog(HWND dialog, INT_PTR id) {
  DialogState* state = state_of(dialog);
  if (state->modal) {
    EndDialog(dialog, id);
  } else {
    state->ended_with = id;
    ShowWindow(dialog, SW_HIDE);
  }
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

BOOL on_init_dialog(HWND dialog, DialogState* state) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  add_about_command(dialog);
  SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state->icon));
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state->icon));

  set_browse_mode(GetDlgItem(dialog, IDC_SOURCE_BROWSE), BrowseMode::Folder);
  set_browse_mode(GetDlgItem(dialog, IDC_OUTPUT_BROWSE), BrowseMode::File);
  const HWND sizes = GetDlgItem(dialog, IDC_SIZE_LIST);
  for (const std::int32_t mib : TargetSizes) {
    SendMessageW(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(mib).c_str()));
  }
  SendMessageW(sizes, CB_SETCURSEL, 0, 0);
  SetDlgItemTextW(dialog, IDC_LABEL, L"MERIDOX");
  SetDlgItemTextW(dialog, IDC_OFFSET, L"1");
  return TRUE;  // the focus goes to the first tab stop, "Cancel"
}

void on_make(HWND dialog) {
  ImageBuildRequest request;
  request.source_folder = field_text(dialog, IDC_SOURCE_BROWSE);
  request.output_file = field_text(dialog, IDC_OUTPUT_BROWSE);
  request.target_size_text = selected_size(dialog);
  request.add_checksum = IsDlgButtonChecked(dialog, IDC_CHECKSUM) == BST_CHECKED;
  request.volume_label = field_text(dialog, IDC_LABEL);
  request.start_offset_text = field_text(dialog, IDC_OFFSET);
  MessageBoxNotifier notifier(dialog);
  run_make_action(request, notifier);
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
      if (build_is_busy()) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_MAKE:
          if (HIWORD(wparam) == BN_CLICKED) on_make(dialog);
          return TRUE;
        // No default button: Enter anywhere but on a push button comes as IDOK, and like
        // Escape and "Cancel" it ends the dialog.
        case IDOK:
        case IDCANCEL:
          end_dialog(dialog, LOWORD(wparam));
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

// The modeless dialogs of tests live as long as the process.
std::unique_ptr<DialogState>& last_modeless_state() {
  static std::unique_ptr<DialogState> state;
  return state;
}

}  // namespace

INT_PTR run_dovrel_dialog(HINSTANCE instance) {
  if (!register_edit_browse_class(instance)) return -1;
  DialogState state;
  state.icon = load_application_icon(instance);
  return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_DOVREL_DIALOG), nullptr, dialog_procedure,
                         reinterpret_cast<LPARAM>(&state));
}

HWND create_dovrel_dialog(HINSTANCE instance) {
  if (!register_edit_browse_class(instance)) return nullptr;
  auto state = std::make_unique<DialogState>();
  state->icon = load_application_icon(instance);
  state->modal = false;
  const HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_DOVREL_DIALOG), nullptr,
                                         dialog_procedure, reinterpret_cast<LPARAM>(state.get()));
  if (dialog != nullptr) last_modeless_state() = std::move(state);
  return dialog;
}

INT_PTR ended_with(HWND dialog) {
  const DialogState* state = state_of(dialog);
  return state != nullptr ? state->ended_with : -1;
}

void show_about_box(HWND owner) {
  DialogBoxParamW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)),
                  MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, about_procedure, 0);
}

}  // namespace dovrel
