#pragma once
// The Windows dialog's message boxes: modal over the dialog and centred on it, "Dovrel" as title.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>

#include "app/make_action.h"

namespace dovrel {

inline constexpr wchar_t ApplicationTitle[] = L"Dovrel";

// Shows one box and answers the button that dismissed it (IDOK, IDYES, ...); `type` holds the
// buttons and the icon. Tests put their own in place to read the boxes; an empty function brings
// MessageBoxW back.
using MessageBoxFunction = std::function<int(HWND owner, const std::wstring& text, UINT type)>;
void set_message_box_function(MessageBoxFunction function);
int show_message_box(HWND owner, const std::wstring& text, UINT type);

// Moves `window` so that its middle lies on the middle of `over`, kept inside the work area of
// the monitor it ends up on. With `over` null, on the middle of that work area.
void centre_window(HWND window, HWND over);

// The build's messages in boxes over `owner`, under the busy cursor that show_busy turns on. Call
// on the window's thread (a build on a worker reaches it through BuildRunner).
class MessageBoxNotifier final : public MakeNotifier {
 public:
  explicit MessageBoxNotifier(HWND owner) : owner_(owner) {}
  void notify(MessageKind kind, const std::string& text) override;
  void warn(const std::string& text) override;
  void show_busy(bool busy) override;

 private:
  HWND owner_;
};

// True while a build's notifier has the busy cursor on.
bool build_is_busy();

}  // namespace dovrel
