#include "qt/digit_edit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace dovrel {

namespace {

bool is_ascii_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Control characters (backspace, the clipboard shortcuts) are not typed text and pass.
bool is_refused(QChar c) { return c.isPrint() && !is_ascii_digit(c); }

QString without_refused(const QString& text) {
  QString kept;
  for (const QChar c : text) {
    if (!is_refused(c)) kept.append(c);
  }
  return kept;
}

}  // namespace

DigitEdit::DigitEdit(QWidget* parent) : QLineEdit(parent) {}

void DigitEdit::keyPressEvent(QKeyEvent* event) {
  // Control shortcuts (Ctrl+V and the like) are commands, not typed text; AltGr comes as Ctrl+Alt
  // and does type text.
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  const bool command = modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier);
  const QString typed = event->text();
  if (!command && without_refused(typed) != typed) {
    QApplication::beep();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void DigitEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString committed = event->commitString();
  const QString kept = without_refused(committed);
  if (kept == committed) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  // Each character of a composition is judged on its own: the digits go in, the rest is refused.
  QApplication::beep();
  QInputMethodEvent filtered(event->preeditString(), event->attributes());
  filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
  QLineEdit::inputMethodEvent(&filtered);
}

}  // namespace dovrel
