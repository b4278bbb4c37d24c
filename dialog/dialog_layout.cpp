/*
 * Works out new rectangles for a dialog whose texts no longer fit, changing the controls in place.
 * For a text that is too narrow, room_limit finds how far it may grow; a shortfall becomes a band,
 * which moved applies to the other controls before the text is widened. Later texts are thus
 * measured against positions that include the earlier bands, and apply_bands replays those bands
 * on a further rectangle.
 */
#include "dialog/dialog_layout.h"

#include <algorithm>
#include <cstddef>

namespace dovrel {

namespace {

bool rows_overlap(const LayoutRect& a, const LayoutRect& b) {
  // Strict, as bottom is exclusive: a control ending at 125 shares no row with one starting at
  // 125.
  return a.top < b.bottom && b.top < a.bottom;
}

bool encloses(const LayoutRect& outer, const LayoutRect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The right edge a text may reach without touching the controls to its right, a frame's edge
// around it or the dialog's edge.
int room_limit(const std::vector<LayoutControl>& controls, std::size_t text, int client_width,
               int margin, int gap) {
  const LayoutRect& rect = controls[text].rect;
  int limit = client_width - margin;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (i == text) continue;
    const LayoutControl& other = controls[i];
    if (other.role == LayoutRole::Frame && encloses(other.rect, rect)) {
      limit = std::min(limit, other.rect.right - margin);
    } else if (rows_overlap(other.rect, rect) && other.rect.left >= rect.right) {
      limit = std::min(limit, other.rect.left - gap);
    }
  }
  return limit;
}

LayoutRect moved(LayoutRect rect, LayoutRole role, const LayoutBand& band) {
  if (rect.left >= band.at) {
    rect.left += band.width;
    rect.right += band.width;
  } else if (rect.right > band.at && role != LayoutRole::Button) {
    rect.right += band.width;
  }
  return rect;
}

}  // namespace

TextFit fit_texts(std::vector<LayoutControl>& controls, int client_width, int margin, int gap) {
  TextFit fit;
  // Left to right, so that a band put in for one text is there when the texts right of it are
  // measured against their neighbours.
  std::vector<std::size_t> order(controls.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&controls](std::size_t a, std::size_t b) {
    return controls[a].rect.left < controls[b].rect.left;
  });
  for (const std::size_t text : order) {
    LayoutControl& control = controls[text];
    if (control.role != LayoutRole::Text || control.needed_width <= control.rect.width()) continue;
    const int wanted_right = control.rect.left + control.needed_width;
    const int limit =
        room_limit(controls, text, client_width + fit.extra_width, margin, gap);
    if (wanted_right > limit) {
      // A text at 20 to 150 needing 150 wants to reach 170; a field at 160 with gap 2 limits it to
      // 158, so 12 pixels go in at 150 and the field moves to 172.
      const LayoutBand band{control.rect.right, wanted_right - limit};
      for (std::size_t i = 0; i < controls.size(); ++i) {
        if (i != text) controls[i].rect = moved(controls[i].rect, controls[i].role, band);
      }
      fit.bands.push_back(band);
      fit.extra_width += band.width;
    }
    control.rect.right = wanted_right;
  }
  return fit;
}

LayoutRect apply_bands(LayoutRect rect, const std::vector<LayoutBand>& bands) {
  // The order matters: each band's position already counts the shifts of the bands before it.
  for (const LayoutBand& band : bands) rect = moved(rect, LayoutRole::Field, band);
  return rect;
}

}  // namespace dovrel
