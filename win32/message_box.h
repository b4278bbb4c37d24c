#pragma once
// The Windows dialog's message boxes: modal over the dialog and centred on it, "Dovrel" as title.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>
#include <utility>

// The notifier interface comes with the presenter, the dialogs' one way to the build.
#include "dialog/dialog_presenter.h"

namespace dovrel {

inline constexpr wchar_t ApplicationTitle[] = L"Dovrel";

// Shows one box and answers the button that dismissed it (IDOK, IDYES, ...); `type` holds the
// buttons and the icon.
int show_message_box(HWND owner, const std::wstring& text, UINT type);
// What a test puts in place of show_message_box for one dialog, to read its boxes.
using MessageBoxFunction = std::function<int(HWND owner, const std::wstring& text, UINT type)>;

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

  // One box over the owner, the build's or the dialog's own question.
  int show(const std::wstring& text, UINT type) const;
  // For tests: the boxes go to `function` instead; an empty one brings show_message_box back.
  void set_function(MessageBoxFunction function) { function_ = std::move(function); }
  // True while the build has the busy cursor on.
  bool busy() const { return busy_count_ > 0; }

 private:
  HWND owner_;
  MessageBoxFunction function_;
  int busy_count_ = 0;
};

}  // namespace dovrel
