#pragma once
// The strip that a dialog's first build adds below its buttons, laid out in dialog units alike in
// the Qt and the Win32 dialog: a progress bar, then a text of up to two rows (the current file,
// or the result of the last build). At rest the dialog is its template alone.

namespace dovrel {

inline constexpr int DialogTemplateWidth = 321;
inline constexpr int DialogTemplateHeight = 185;
inline constexpr int BuildStripHeight = 30;

struct DialogUnitRect {
  int x, y, cx, cy;
};
inline constexpr DialogUnitRect ProgressBarRect{7, 184, 307, 10};
inline constexpr DialogUnitRect StripTextRect{7, 197, 307, 16};

}  // namespace dovrel
