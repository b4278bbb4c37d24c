#pragma once
// The Windows dialog's message boxes: modal over the dialog, one OK button, "Dovrel" as title.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>

#include "app/make_action.h"

namespace dovrel {

inline constexpr wchar_t ApplicationTitle[] = L"Dovrel";

// Shows one box and returns once it is dismissed; `type` holds MB_OK and the icon. Tests put
// their own in place to read the boxes; an empty function brings MessageBoxW back.
using MessageBoxFunction = std::function<void(HWND owner, const std::wstring& text, UINT type)>;
void set_message_box_function(MessageBoxFunction function);
void show_message_box(HWND owner, const std::wstring& text, UINT type);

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
