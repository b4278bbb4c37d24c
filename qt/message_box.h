#pragma once
// The tool's message boxes: modal over their owner, one OK button, the application's name as the
// title, the text shown as it is (a path is never taken for markup).

#include <QMessageBox>
#include <QString>

// The notifier interface comes with the presenter, the dialogs' one way to the build.
#include "dialog/dialog_presenter.h"

namespace dovrel {

void show_message_box(QWidget* owner, QMessageBox::Icon icon, const QString& text);

// The build's messages, each in its own box; notify returns once the box is dismissed. Call on
// the window's thread (a build on a worker reaches it through BuildRunner).
class MessageBoxNotifier final : public MakeNotifier {
 public:
  explicit MessageBoxNotifier(QWidget* owner) : owner_(owner) {}
  void notify(MessageKind kind, const std::string& text) override;
  void warn(const std::string& text) override;
  void show_busy(bool busy) override;

 private:
  QWidget* owner_;
};

}  // namespace dovrel
