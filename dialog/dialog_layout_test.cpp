// Texts that need more room than their rectangle grow into the room beside them, or push what
// lies right of them along, and never come to lie over another control.

#include "dialog/dialog_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace dovrel {
namespace {

constexpr int Width = 480;
constexpr int Margin = 10;
constexpr int Gap = 2;

LayoutControl text(int left, int top, int right, int bottom, int needed) {
  return {{left, top, right, bottom}, LayoutRole::Text, needed};
}
LayoutControl field(int left, int top, int right, int bottom) {
  return {{left, top, right, bottom}, LayoutRole::Field, 0};
}

bool overlap(const LayoutRect& a, const LayoutRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A small dialog: a frame around a text and its field, a long field above, two buttons below.
std::vector<LayoutControl> sample(int needed) {
  return {
      {{10, 100, 470, 200}, LayoutRole::Frame, 0},    // 0: the frame
      text(20, 110, 150, 125, needed),                // 1: the text
      field(160, 108, 260, 130),                      // 2: its field on the same row
      text(270, 110, 310, 125, 30),                   // 3: a text right of the field
      field(10, 40, 470, 60),                         // 4: a field across the whole dialog
      {{100, 210, 180, 230}, LayoutRole::Button, 0},  // 5: a button across the text's edge
      {{300, 210, 380, 230}, LayoutRole::Button, 0},  // 6: a button right of it
  };
}

TEST(TextFit, TextsThatFitStayAsTheyAre) {
  std::vector<LayoutControl> controls = sample(130);
  const std::vector<LayoutControl> before = controls;
  const TextFit fit = fit_texts(controls, Width, Margin, Gap);
  EXPECT_EQ(fit.extra_width, 0);
  EXPECT_TRUE(fit.bands.empty());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(controls[i].rect.left, before[i].rect.left) << i;
    EXPECT_EQ(controls[i].rect.right, before[i].rect.right) << i;
  }
}

TEST(TextFit, ATextGrowsIntoTheRoomBesideIt) {
  // 8 pixels of room before the field, less the gap.
  for (const int needed : {131, 138}) {
    std::vector<LayoutControl> controls = sample(needed);
    const TextFit fit = fit_texts(controls, Width, Margin, Gap);
    EXPECT_EQ(fit.extra_width, 0) << needed;
    EXPECT_EQ(controls[1].rect.right, 20 + needed);
    EXPECT_EQ(controls[2].rect.left, 160);
  }
}

TEST(TextFit, WithoutRoomWhatLiesRightMovesAndTheDialogGrows) {
  std::vector<LayoutControl> controls = sample(150);  // 12 pixels more than the room
  const TextFit fit = fit_texts(controls, Width, Margin, Gap);
  ASSERT_EQ(fit.bands.size(), 1u);
  EXPECT_EQ(fit.bands[0].at, 150);
  EXPECT_EQ(fit.extra_width, 12);
  EXPECT_EQ(controls[1].rect.right, 170);
  EXPECT_EQ(controls[2].rect.left, 172);  // the field, still the gap away
  EXPECT_EQ(controls[2].rect.width(), 100);
  EXPECT_EQ(controls[3].rect.left, 282);
  EXPECT_EQ(controls[0].rect.right, 482);  // the frame and the long field grow
  EXPECT_EQ(controls[4].rect.right, 482);
  EXPECT_EQ(controls[5].rect.left, 100);   // a button keeps its size and place
  EXPECT_EQ(controls[5].rect.right, 180);
  EXPECT_EQ(controls[6].rect.left, 312);
  for (std::size_t a = 1; a < controls.size(); ++a) {
    for (std::size_t b = a + 1; b < controls.size(); ++b) {
      EXPECT_FALSE(overlap(controls[a].rect, controls[b].rect)) << a << " over " << b;
    }
  }
  // A control made later follows the same bands.
  const LayoutRect strip = apply_bands({10, 240, 470, 250}, fit.bands);
  EXPECT_EQ(strip.left, 10);
  EXPECT_EQ(strip.right, 482);
}

TEST(TextFit, ATextKeepsClearOfTheFrameAndTheDialogEdge) {
  // The text right of the field has 150 pixels to the frame's edge, less the margin.
  std::vector<LayoutControl> controls = sample(130);
  controls[3].needed_width = 150;
  TextFit fit = fit_texts(controls, Width, Margin, Gap);
  EXPECT_EQ(fit.extra_width, 0);
  EXPECT_EQ(controls[3].rect.right, 420);
  controls = sample(130);
  controls[3].needed_width = 200;
  fit = fit_texts(controls, Width, Margin, Gap);
  EXPECT_EQ(fit.extra_width, 10);
  EXPECT_EQ(controls[3].rect.right, 470);
  EXPECT_EQ(controls[0].rect.right - Margin, 470);

  // Outside any frame the dialog's edge is the limit.
  std::vector<LayoutControl> alone = {text(10, 10, 60, 25, 500)};
  fit = fit_texts(alone, Width, Margin, Gap);
  EXPECT_EQ(alone[0].rect.right, 510);
  EXPECT_EQ(fit.extra_width, 40);
}

}  // namespace
}  // namespace dovrel
