#include "qt/dialog_units.h"

#include <QGuiApplication>
#include <QFontMetrics>
#include <QString>
#include <cstdint>

namespace dovrel {

QFont dialog_font() {
#ifdef Q_OS_WIN
  // "MS Shell Dlg 2" is the alias Windows resolves for a dialog with the shell font style.
  QFont font(QStringLiteral("MS Shell Dlg 2"));
  font.setPointSize(8);
#else
  // The desktop's general font, unless the application was given another.
  QFont font = QGuiApplication::font();
  font.setPointSize(8);
#endif
  return font;
}

DialogBaseUnits dialog_base_units(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters_width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(letters_width / 26 + 1) / 2, metrics.height()};
}

int mul_div(int number, int numerator, int denominator) {
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const std::int64_t half = denominator / 2;
  // Division truncates towards zero, so adding half of the divisor away from zero rounds.
  return static_cast<int>((product >= 0 ? product + half : product - half) / denominator);
}

QRect dialog_rect(int x, int y, int cx, int cy, DialogBaseUnits units) {
  return {mul_div(x, units.x, 4), mul_div(y, units.y, 8), mul_div(cx, units.x, 4),
          mul_div(cy, units.y, 8)};
}

QSize dialog_size(int cx, int cy, DialogBaseUnits units) {
  return {mul_div(cx, units.x, 4), mul_div(cy, units.y, 8)};
}

}  // namespace dovrel
