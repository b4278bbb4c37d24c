#include "qt/message_box.h"

#include <QApplication>

#include "qt/dovrel_app.h"

namespace dovrel {

namespace {

QMessageBox::Icon icon_for(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error:
      return QMessageBox::Critical;
    case MessageKind::Information:
      return QMessageBox::Information;
  }
  return QMessageBox::Critical;
}

}  // namespace

void show_message_box(QWidget* owner, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QString::fromLatin1(ApplicationName), text, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  // A box waits for the user: it shows the plain arrow, even while a build goes on behind it.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  if (busy) QApplication::restoreOverrideCursor();
}

void MessageBoxNotifier::notify(MessageKind kind, const std::string& text) {
  show_message_box(owner_, icon_for(kind), QString::fromStdString(text));
}

void MessageBoxNotifier::warn(const std::string& text) {
  show_message_box(owner_, QMessageBox::Warning, QString::fromStdString(text));
}

void MessageBoxNotifier::show_busy(bool busy) {
  if (busy) {
    // The build runs behind a window that stays usable: the arrow with the busy sign.
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace dovrel
