#include "app/win32/dovrel_dlg.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/build_runner.h"
#include "app/build_strip.h"
#include "app/build_summary_text.h"
#include "app/image_build_request.h"
#include "app/make_action.h"
#include "app/program_arguments.h"
#include "app/win32/edit_browse.h"
#include "app/win32/message_box.h"
#include "app/win32/resource.h"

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

struct DialogState;

// The build's messages, each in its box on the window's thread. A build that the user stopped by
// closing the window ends without the box that says it was stopped: the user is leaving.
class WindowNotifier final : public MakeNotifier {
 public:
  WindowNotifier(HWND dialog, const DialogState& state) : boxes_(dialog), state_(state) {}
  void notify(MessageKind kind, const std::string& text) override { boxes_.notify(kind, text); }
  void stopped(const std::string& text) override;
  void warn(const std::string& text) override { boxes_.warn(text); }
  void show_busy(bool busy) override { boxes_.show_busy(busy); }

 private:
  MessageBoxNotifier boxes_;
  const DialogState& state_;
};

struct DialogState {
  HICON icon = nullptr;
  bool modal = true;
  INT_PTR ended_with = 0;

  std::unique_ptr<WindowNotifier> notifier;
  std::unique_ptr<BuildRunner> runner;
  // The id the dialog ends with once the running build is over; none while it goes on.
  std::optional<INT_PTR> close_with;
  HWND focus_before_build = nullptr;
  HWND progress_bar = nullptr;
  HWND progress_text = nullptr;
  HWND result_text = nullptr;
};

void WindowNotifier::stopped(const std::string& text) {
  if (!state_.close_with) boxes_.stopped(text);
}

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
  state->notifier = std::make_unique<WindowNotifier>(dialog, *state);
  state->runner = std::make_unique<BuildRunner>(
      [dialog] { PostMessageW(dialog, WM_BUILD_WAKE, 0, 0); });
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

// A rectangle in dialog units, origin and size each mapped on its own as the dialog manager does.
RECT pixels_of(HWND dialog, const DialogUnitRect& units) {
  RECT origin{units.x, units.y, units.cx, units.cy};
  MapDialogRect(dialog, &origin);
  return origin;  // left and top, then width and height
}

HWND create_strip_control(HWND dialog, const wchar_t* window_class, DWORD style, int id,
                          const DialogUnitRect& units) {
  const RECT at = pixels_of(dialog, units);
  const HWND control = CreateWindowExW(
      0, window_class, L"", WS_CHILD | style, at.left, at.top, at.right, at.bottom, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
  SendMessageW(control, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  return control;
}

// The template stays as it is until the first build; the strip then stays for the results.
void show_progress_strip(HWND dialog, DialogState& state) {
  if (state.progress_bar != nullptr) return;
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
  state.progress_bar =
      create_strip_control(dialog, PROGRESS_CLASSW, WS_VISIBLE, IDC_PROGRESS_BAR, ProgressBarRect);
  SendMessageW(state.progress_bar, PBM_SETRANGE32, 0, 1000);
  state.progress_text = create_strip_control(
      dialog, L"Static", WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS | SS_NOPREFIX,
      IDC_PROGRESS_TEXT, ProgressTextRect);
  state.result_text =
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

void update_progress(HWND dialog) {
  DialogState& state = *state_of(dialog);
  if (!state.runner->running()) return;
  const BuildSnapshot snapshot = state.runner->snapshot();
  set_bar(state.progress_bar, progress_per_mille(snapshot));
  set_text_if_changed(state.progress_text, wide_text(progress_line(snapshot)));
}

void set_building(HWND dialog, DialogState& state, bool building) {
  if (building) {
    // The focus must not be left on a control that is about to be disabled.
    const HWND focus = GetFocus();
    state.focus_before_build = nullptr;
    for (const int id : LockedControls) {
      if (GetDlgItem(dialog, id) == focus) state.focus_before_build = focus;
    }
    if (state.focus_before_build != nullptr) {
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDCANCEL)),
                   TRUE);
    }
  }
  for (const int id : LockedControls) EnableWindow(GetDlgItem(dialog, id), building ? FALSE : TRUE);
  if (building) {
    ShowWindow(state.result_text, SW_HIDE);
    ShowWindow(state.progress_text, SW_SHOW);
    SetTimer(dialog, ProgressTimer, static_cast<UINT>(ProgressPollMs), nullptr);
  } else {
    KillTimer(dialog, ProgressTimer);
    if (state.focus_before_build != nullptr) {
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(state.focus_before_build), TRUE);
    }
    state.focus_before_build = nullptr;
  }
}

void show_result(DialogState& state, const BuildResult& result) {
  set_bar(state.progress_bar, result.outcome == BuildOutcome::Generated ? 1000 : 0);
  std::string text;
  switch (result.outcome) {
    case BuildOutcome::Generated:
      text = build_summary_text(result.summary);
      break;
    case BuildOutcome::Stopped:
      text = StoppedLine;
      break;
    case BuildOutcome::Failed:
      text = FailedLine;
      break;
  }
  SetWindowTextW(state.result_text, wide_text(text).c_str());
  ShowWindow(state.progress_text, SW_HIDE);
  ShowWindow(state.result_text, SW_SHOW);
}

void on_make(HWND dialog) {
  DialogState& state = *state_of(dialog);
  if (state.runner->running()) return;
  ImageBuildRequest request;
  request.source_folder = field_text(dialog, IDC_SOURCE_BROWSE);
  request.output_file = field_text(dialog, IDC_OUTPUT_BROWSE);
  request.target_size_text = selected_size(dialog);
  request.add_checksum = IsDlgButtonChecked(dialog, IDC_CHECKSUM) == BST_CHECKED;
  request.volume_label = field_text(dialog, IDC_LABEL);
  request.start_offset_text = field_text(dialog, IDC_OFFSET);
  show_progress_strip(dialog, state);
  set_building(dialog, state, true);
  state.runner->start(request, *state.notifier);
  update_progress(dialog);
}

// The worker has something for the window's thread: a message to show, or the end of the build.
void on_build_wake(HWND dialog) {
  DialogState& state = *state_of(dialog);
  if (!state.runner->serve()) return;
  const BuildResult result = state.runner->finish();
  set_building(dialog, state, false);
  show_result(state, result);
  if (state.close_with) {
    const INT_PTR id = *state.close_with;
    state.close_with.reset();
    end_dialog(dialog, id);
  }
}

// Ending the dialog while a build runs asks the build to stop; the dialog ends once it has.
void request_end(HWND dialog, INT_PTR id) {
  DialogState& state = *state_of(dialog);
  if (state.runner->running()) {
    state.close_with = id;
    state.runner->request_stop();
    update_progress(dialog);
    return;
  }
  end_dialog(dialog, id);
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
      if (const DialogState* state = state_of(dialog); state != nullptr && state->runner->running()) {
        // The window stays usable while the build runs: the arrow with the busy sign.
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_TIMER:
      if (wparam == ProgressTimer && state_of(dialog) != nullptr) {
        update_progress(dialog);
        return TRUE;
      }
      return FALSE;
    case WM_BUILD_WAKE:
      if (state_of(dialog) != nullptr) on_build_wake(dialog);
      return TRUE;
    case WM_CLOSE:
      // The window's close button and Alt+F4; otherwise the dialog manager turns it into IDCANCEL.
      if (const DialogState* state = state_of(dialog); state != nullptr && state->runner->running()) {
        request_end(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // A build still running (the window went away under it) stops and says nothing more.
      if (DialogState* state = state_of(dialog); state != nullptr && state->runner) {
        state->runner->abandon();
        KillTimer(dialog, ProgressTimer);
      }
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_MAKE:
          if (HIWORD(wparam) == BN_CLICKED) on_make(dialog);
          return TRUE;
        case IDCANCEL:
          // While a build runs, "Cancel" stops it and the dialog stays; Escape, which the dialog
          // manager also reports as "Cancel", ends the dialog once the build has stopped.
          if (const DialogState* state = state_of(dialog);
              state != nullptr && state->runner->running() && (GetKeyState(VK_ESCAPE) & 0x8000) == 0) {
            state->runner->request_stop();
            update_progress(dialog);
            return TRUE;
          }
          request_end(dialog, IDCANCEL);
          return TRUE;
        // No default button: Enter anywhere but on a push button comes as IDOK, and like
        // Escape and "Cancel" it ends the dialog.
        case IDOK:
          request_end(dialog, IDOK);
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

bool build_running(HWND dialog) {
  const DialogState* state = state_of(dialog);
  return state != nullptr && state->runner && state->runner->running();
}

void show_about_box(HWND owner) {
  DialogBoxParamW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)),
                  MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, about_procedure, 0);
}

}  // namespace dovrel
