#pragma once
// Whether the window system that the environment names answers, decided before the toolkit starts:
// Qt aborts the whole process when it cannot open its display, and waits for ever on a server that
// accepts a connection and then says nothing. Each display is tried with its own client library
// (libxcb, libwayland-client) in a child process of its own, which is ended when it takes too long.

#include <string>

namespace dovrel {

// How long the dialog program waits for its displays to answer, all of them together.
inline constexpr int DisplayAnswerLimitMs = 2000;

// The Qt platforms to start on, in QT_QPA_PLATFORM's form ("xcb", "wayland;xcb", "offscreen"):
// the entries of QT_QPA_PLATFORM, or when it is unset the displays that WAYLAND_DISPLAY and
// DISPLAY name, kept when their server completed a connection within `limit_ms`. A platform that
// needs no display server (offscreen, vnc, ...) is kept as it is. Empty when nothing answered.
std::string answering_platforms(int limit_ms = DisplayAnswerLimitMs);

}  // namespace dovrel
