#pragma once
// A line edit that refuses non-digits typed into it, as a number-only edit control does. Text
// that arrives otherwise (pasted, set by the program) is kept as it is: the build reads it with
// its own decimal parser.

#include <QLineEdit>

namespace dovrel {

class DigitEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit DigitEdit(QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
};

}  // namespace dovrel
