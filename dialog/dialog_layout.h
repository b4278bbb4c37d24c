#pragma once
// Texts that need more room than their rectangle: another font or another scaling than the one
// the dialog was laid out for draws a text wider, and a static text would wrap and lose its end.
// Such a control grows to the right into the free room beside it, never over another control;
// when that room is too small, a band as wide as the shortfall is put in at the text's right
// edge: what lies right of it moves right, what reaches across it grows, and so does the dialog.
// Rectangles in pixels, measured by the toolkit with each control's own font. Knows no toolkit.

#include <vector>

namespace dovrel {

// Left and top inclusive, right and bottom exclusive.
struct LayoutRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
};

enum class LayoutRole {
  Text,    // a static text or a check box: may grow to show its text whole
  Button,  // a push button: keeps its size when a band passes through it
  Frame,   // a frame around other controls: the texts inside keep clear of its edge
  Field,   // anything else: grows when a band passes through it
};

struct LayoutControl {
  LayoutRect rect;
  LayoutRole role = LayoutRole::Field;
  int needed_width = 0;  // Text: the width that shows its text on one line
};

// A band put in: everything from `at` rightwards moves right by `width`.
struct LayoutBand {
  int at = 0;
  int width = 0;
};

struct TextFit {
  std::vector<LayoutBand> bands;  // in the order they were put in
  int extra_width = 0;            // what the dialog's client area grows by
};

// Widens the text controls whose needed width exceeds their rectangle. `margin` is the room kept
// to the dialog's right edge (at `client_width`) and to the edge of a frame around a text; `gap`
// the room kept to the next control on the text's row.
TextFit fit_texts(std::vector<LayoutControl>& controls, int client_width, int margin, int gap);

// A rectangle placed after the fit (a control made later): moved and widened by the bands as a
// Field would have been.
LayoutRect apply_bands(LayoutRect rect, const std::vector<LayoutBand>& bands);

}  // namespace dovrel
