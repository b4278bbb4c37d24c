/*
 * Right-aligns the open list through each item's alignment role and the closed field by painting
 * it here, as the two are drawn separately.
 */
#include "qt/right_aligned_combo.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace dovrel {

RightAlignedComboBox::RightAlignedComboBox(QWidget* parent) : QComboBox(parent) {}

void RightAlignedComboBox::add_right_aligned_item(const QString& text) {
  addItem(text);
  setItemData(count() - 1, static_cast<int>(Qt::AlignRight | Qt::AlignVCenter),
              Qt::TextAlignmentRole);
}

void RightAlignedComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.textAlignment = Qt::AlignRight | Qt::AlignVCenter;
  // The frame and arrow go first, so that the label is drawn over them.
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace dovrel
