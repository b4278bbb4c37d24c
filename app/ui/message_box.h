#pragma once
// The tool's message boxes: modal over their owner, one OK button, the application's name as the
// title, the text shown as it is (a path is never taken for markup).

#include <QMessageBox>
#include <QString>

#include "app/image_build_request.h"

namespace dovrel {

void show_message_box(QWidget* owner, QMessageBox::Icon icon, const QString& text);

// The build's messages, each in its own box; notify returns once the box is dismissed.
class MessageBoxNotifier final : public BuildNotifier {
 public:
  explicit MessageBoxNotifier(QWidget* owner) : owner_(owner) {}
  void notify(MessageKind kind, const std::string& text) override;

 private:
  QWidget* owner_;
};

}  // namespace dovrel
