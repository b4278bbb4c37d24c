#include "app/win32/message_box.h"

#include <utility>

#include "app/program_arguments.h"

namespace dovrel {

namespace {

MessageBoxFunction& message_box_function() {
  static MessageBoxFunction function;
  return function;
}

int busy_count = 0;

}  // namespace

void set_message_box_function(MessageBoxFunction function) {
  message_box_function() = std::move(function);
}

void show_message_box(HWND owner, const std::wstring& text, UINT type) {
  if (const MessageBoxFunction& function = message_box_function()) {
    function(owner, text, type);
    return;
  }
  MessageBoxW(owner, text.c_str(), ApplicationTitle, type);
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
  show_message_box(owner_, wide_text(text), MB_OK | icon);
}

void MessageBoxNotifier::warn(const std::string& text) {
  show_message_box(owner_, wide_text(text), MB_OK | MB_ICONWARNING);
}

void MessageBoxNotifier::show_busy(bool busy) {
  busy_count += busy ? 1 : -1;
  // The cursor changes now; WM_SETCURSOR over the dialog keeps it while the build runs. The
  // window stays usable meanwhile: the arrow with the busy sign, not the hourglass.
  SetCursor(LoadCursorW(nullptr, busy_count > 0 ? IDC_APPSTARTING : IDC_ARROW));
}

bool build_is_busy() { return busy_count > 0; }

}  // namespace dovrel
