#pragma once
// A drop-down list that shows its items right-aligned, in the closed field and in the list.

#include <QComboBox>

namespace dovrel {

class RightAlignedComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit RightAlignedComboBox(QWidget* parent);

  void add_right_aligned_item(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace dovrel
