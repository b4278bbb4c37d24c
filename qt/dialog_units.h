#pragma once
// Dialog units: the dialog is laid out in the units of its original template, and every rectangle
// is turned into pixels from the dialog font's average character size, as the Windows dialog
// manager does. The window then keeps its proportions at any font size.

#include <QFont>
#include <QRect>
#include <QSize>

namespace dovrel {

struct DialogBaseUnits {
  int x = 0;  // average character width in pixels
  int y = 0;  // character height in pixels
};

// The dialog font: the classic dialog face at 8 points where it exists, elsewhere the desktop's
// general font (or the one the application was given) at 8 points.
QFont dialog_font();

// Average width of the 52 letters A-Z and a-z, rounded as Windows rounds it, and the font height.
DialogBaseUnits dialog_base_units(const QFont& font);

// number * numerator / denominator (denominator > 0) rounded to the nearest integer, halves away
// from zero.
int mul_div(int number, int numerator, int denominator);

// A rectangle in dialog units (left, top, width, height) in pixels. Each of the four values is
// converted on its own, so a control's right edge is left + converted width.
QRect dialog_rect(int x, int y, int cx, int cy, DialogBaseUnits units);
QSize dialog_size(int cx, int cy, DialogBaseUnits units);

}  // namespace dovrel
