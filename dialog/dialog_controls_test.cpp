// The one table of the main dialog's controls: every control inside the dialog, none over
// another, the strip that the first build adds below them all.

#include "dialog/dialog_controls.h"

#include <gtest/gtest.h>

#include <string>

namespace dovrel {
namespace {

struct Span {
  int left, top, right, bottom;
};

// Where a control sits at rest: a drop-down list's rectangle reaches down into its open list,
// which covers what lies below it only while it is open, so only its first row counts.
Span at_rest(const DialogControlSpec& control) {
  const DialogUnitRect& r = control.rect;
  const int height = control.kind == ControlKind::DropList ? 1 : r.cy;
  return {r.x, r.y, r.x + r.cx, r.y + height};
}

bool overlap(const Span& a, const Span& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool encloses(const Span& outer, const Span& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

TEST(DialogControls, LieInsideTheDialogAndNoneOverAnother) {
  for (const DialogControlSpec& control : DialogControls) {
    const Span a = at_rest(control);
    SCOPED_TRACE(std::string(control.text) + " at " + std::to_string(a.left) + "," +
                 std::to_string(a.top));
    EXPECT_GT(a.right, a.left);
    EXPECT_GT(a.bottom, a.top);
    EXPECT_GE(a.left, 0);
    EXPECT_GE(a.top, 0);
    EXPECT_LE(a.right, DialogTemplateWidth);
    EXPECT_LE(a.bottom, DialogTemplateHeight);
    for (const DialogControlSpec& other : DialogControls) {
      if (&other == &control) continue;
      const Span b = at_rest(other);
      // A frame lies around the controls it groups, and only around them.
      if (control.kind == ControlKind::Frame && encloses(a, b)) continue;
      if (other.kind == ControlKind::Frame && encloses(b, a)) continue;
      EXPECT_FALSE(overlap(a, b)) << "and " << other.text << " at " << b.left << "," << b.top;
    }
  }
}

TEST(DialogControls, TheBuildStripComesBelowThemAll) {
  for (const DialogUnitRect& strip : {ProgressBarRect, StripTextRect}) {
    for (const DialogControlSpec& control : DialogControls) {
      EXPECT_LE(at_rest(control).bottom, strip.y) << control.text;
    }
  }
}

TEST(DialogControls, TextsNameWhatShowsOne) {
  for (const DialogControlSpec& control : DialogControls) {
    const bool shows_text = control.kind == ControlKind::Text ||
                            control.kind == ControlKind::CheckBox ||
                            control.kind == ControlKind::Button;
    EXPECT_EQ(std::string(control.text).empty(), !shows_text)
        << control.text << " of kind " << static_cast<int>(control.kind);
  }
}

}  // namespace
}  // namespace dovrel
