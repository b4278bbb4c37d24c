#include "win32/message_box.h"

#include <algorithm>
#include <utility>

#include "platform/program_arguments.h"

namespace dovrel {

namespace {

// MessageBoxW places its box on the middle of the screen; the box this thread is about to show
// is moved onto its owner when it first becomes active. The hook's callback gets no context of
// its own, so the pair lives here, one per thread.
thread_local HHOOK centring_hook = nullptr;
thread_local HWND centring_owner = nullptr;

LRESULT CALLBACK centre_new_box(int code, WPARAM wparam, LPARAM lparam) {
  const HHOOK hook = centring_hook;
  if (code == HCBT_ACTIVATE) {
    centre_window(reinterpret_cast<HWND>(wparam), centring_owner);
    UnhookWindowsHookEx(centring_hook);
    centring_hook = nullptr;
  }
  return CallNextHookEx(hook, code, wparam, lparam);
}

}  // namespace

void centre_window(HWND window, HWND over) {
  RECT placed{};
  GetWindowRect(window, &placed);
  const HMONITOR monitor = MonitorFromWindow(over != nullptr ? over : window, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  const RECT work = info.rcWork;
  RECT middle_of = work;
  if (over != nullptr) GetWindowRect(over, &middle_of);
  const LONG width = placed.right - placed.left;
  const LONG height = placed.bottom - placed.top;
  LONG left = (middle_of.left + middle_of.right - width) / 2;
  LONG top = (middle_of.top + middle_of.bottom - height) / 2;
  // Never off the work area, and its caption always within reach.
  left = std::max(work.left, std::min(left, work.right - width));
  top = std::max(work.top, std::min(top, work.bottom - height));
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int show_message_box(HWND owner, const std::wstring& text, UINT type) {
  if (owner != nullptr && centring_hook == nullptr) {
    centring_owner = owner;
    centring_hook = SetWindowsHookExW(WH_CBT, centre_new_box, nullptr, GetCurrentThreadId());
  }
  const int answer = MessageBoxW(owner, text.c_str(), ApplicationTitle, type);
  if (centring_hook != nullptr) {  // the box never became active
    UnhookWindowsHookEx(centring_hook);
    centring_hook = nullptr;
  }
  return answer;
}

void MessageBoxNotifier::notify(MessageKind kind, const std::string& text) {
  UINT icon = MB_ICONERROR;
  switch (kind) {
    case MessageKind::Error:
      icon = MB_ICONERROR;
      break;
    case MessageKind::Information:
      icon = MB_ICONINFORMATION;
      break;
  }
  show(wide_text(text), MB_OK | icon);
}

void MessageBoxNotifier::warn(const std::string& text) {
  show(wide_text(text), MB_OK | MB_ICONWARNING);
}

int MessageBoxNotifier::show(const std::wstring& text, UINT type) const {
  if (function_) return function_(owner_, text, type);
  return show_message_box(owner_, text, type);
}

void MessageBoxNotifier::show_busy(bool busy) {
  busy_count_ += busy ? 1 : -1;
  // The cursor changes now; WM_SETCURSOR over the dialog keeps it while the build runs. The
  // window stays usable meanwhile: the arrow with the busy sign, not the hourglass.
  SetCursor(LoadCursorW(nullptr, busy_count_ > 0 ? IDC_APPSTARTING : IDC_ARROW));
}

}  // namespace dovrel
