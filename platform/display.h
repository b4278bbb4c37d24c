#pragma once
// Whether the window system that the environment names can be reached. The toolkit aborts the
// whole process when it cannot open its display, so the dialog is started only after this said
// yes; a stale DISPLAY (an old remote login's) then behaves like no display at all.

#include <string>

namespace dovrel {

// True on Windows. Elsewhere: QT_QPA_PLATFORM names a platform that needs no display server
// (offscreen, vnc, ...), or the Wayland socket of WAYLAND_DISPLAY, or the X server of DISPLAY
// (its local socket, or TCP port 6000 + n for host:n), accepts a connection; an X server must
// also let this client in, with the cookie of the authority file (XAUTHORITY) or without one.
bool display_reachable();

// The X server address of a DISPLAY value such as ":0", "unix:1.0", "localhost:10.0" or
// "/tmp/launch/org.x:0": a socket path (for a local display) or a host and a TCP port.
struct XDisplayAddress {
  bool valid = false;
  std::string socket_path;  // local: the socket under /tmp/.X11-unix, or the path given
  std::string host;         // remote: the host name or address
  int port = 0;
  int number = 0;  // the display number, which picks the cookie in the authority file
};
XDisplayAddress x_display_address(const std::string& display);

}  // namespace dovrel
