#include "platform/display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace dovrel {

namespace {

// A remote display that does not answer within this time is taken as absent; a local socket
// answers at once or not at all.
constexpr int ConnectTimeoutMs = 3000;

struct Socket {
  int fd = -1;
  explicit Socket(int descriptor) : fd(descriptor) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Connects without blocking longer than the timeout; the connection is closed again at once.
bool connects(int family, const sockaddr* address, socklen_t length) {
  const Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd < 0) return false;
  if (::connect(socket.fd, address, length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd wait{socket.fd, POLLOUT, 0};
  if (::poll(&wait, 1, ConnectTimeoutMs) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// `abstract`: the name lives in Linux's abstract namespace (no file), where X servers listen too.
bool unix_socket_answers(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

bool tcp_answers(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  for (const addrinfo* at = found; at && !answered; at = at->ai_next) {
    answered = connects(at->ai_family, at->ai_addr, at->ai_addrlen);
  }
  ::freeaddrinfo(found);
  return answered;
}

bool x_display_answers(const std::string& display) {
  const XDisplayAddress address = x_display_address(display);
  if (!address.valid) return false;
  if (!address.socket_path.empty()) {
#ifdef __linux__
    if (unix_socket_answers(address.socket_path, true)) return true;
#endif
    return unix_socket_answers(address.socket_path, false);
  }
  return tcp_answers(address.host, address.port);
}

bool wayland_display_answers(const std::string& display) {
  // A compositor that started this process may hand over a connected socket instead.
  if (!environment("WAYLAND_SOCKET").empty()) return true;
  std::string path = display.empty() ? "wayland-0" : display;
  if (path.front() != '/') {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = runtime + "/" + path;
  }
  return unix_socket_answers(path, false);
}

}  // namespace

XDisplayAddress x_display_address(const std::string& display) {
  XDisplayAddress address;
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return address;
  const std::string host = display.substr(0, colon);
  std::size_t end = colon + 1;
  int number = 0;
  while (end < display.size() && display[end] >= '0' && display[end] <= '9' && number < 100000) {
    number = number * 10 + (display[end++] - '0');
  }
  // The display number, then at most a screen number after a dot.
  if (end == colon + 1) return address;
  if (end < display.size() && display[end] != '.') return address;
  if (host.empty() || host == "unix") {
    address.socket_path = "/tmp/.X11-unix/X" + std::to_string(number);
  } else if (host.front() == '/') {
    address.socket_path = display.substr(0, end);  // a launcher's socket path, as macOS names it
  } else if (host.back() == ':') {
    return address;  // DECnet ("host::0"), long gone
  } else {
    address.host = host.size() > 2 && host.front() == '[' && host.back() == ']'
                       ? host.substr(1, host.size() - 2)
                       : host;
    address.port = 6000 + number;
  }
  address.valid = true;
  return address;
}

bool display_reachable() {
  const std::string platform = environment("QT_QPA_PLATFORM");
  const std::string wayland = environment("WAYLAND_DISPLAY");
  const std::string x11 = environment("DISPLAY");
  if (!platform.empty()) {
    // Platforms to try in turn ("wayland;xcb"), each maybe with options ("xcb:..."); any but
    // these two needs no display server.
    for (std::size_t start = 0; start <= platform.size();) {
      const std::size_t end = std::min(platform.find(';', start), platform.size());
      const std::string entry = platform.substr(start, end - start);
      const std::string name = entry.substr(0, entry.find(':'));
      if (name == "xcb") {
        if (x_display_answers(x11)) return true;
      } else if (name.rfind("wayland", 0) == 0) {
        if (wayland_display_answers(wayland)) return true;
      } else if (!name.empty()) {
        return true;
      }
      start = end + 1;
    }
    return false;
  }
  return (!wayland.empty() && wayland_display_answers(wayland)) ||
         (!x11.empty() && x_display_answers(x11));
}

}  // namespace dovrel
