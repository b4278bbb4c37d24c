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

// Closing the window while a build runs asks this first; Yes stops the build and closes.
inline constexpr char StopAndCloseQuestion[] = "A build is running. Stop it and close?";

// The window polls the build this often: a tree of many small files costs the window no more.
inline constexpr int ProgressPollMs = 100;

}  // namespace dovrel
