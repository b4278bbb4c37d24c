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
#include <cstdint>
#include <utility>

namespace dovrel {

namespace {

// A remote display that does not answer within this time is taken as absent; a local socket
// answers at once or not at all.
constexpr int ConnectTimeoutMs = 3000;

// A descriptor closed when it goes: a socket, or the authority file while it is read.
struct Socket {
  int fd = -1;
  explicit Socket(int descriptor) : fd(descriptor) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(Socket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket& operator=(Socket&&) = delete;
};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Connects without blocking longer than the timeout; the socket (fd -1 when none connected).
Socket connected(int family, const sockaddr* address, socklen_t length) {
  Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd < 0) return socket;
  if (::connect(socket.fd, address, length) == 0) return socket;
  if (errno != EINPROGRESS) return Socket(-1);
  pollfd wait{socket.fd, POLLOUT, 0};
  if (::poll(&wait, 1, ConnectTimeoutMs) != 1) return Socket(-1);
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    return Socket(-1);
  }
  return socket;
}

// `abstract`: the name lives in Linux's abstract namespace (no file), where X servers listen too.
Socket unix_socket(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return Socket(-1);
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return connected(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

// The authorisation an X client presents: a cookie of the authority file, or none.
struct XCookie {
  std::string name;
  std::string data;
};

unsigned big_endian16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned>(static_cast<std::uint8_t>(bytes[at]) << 8 |
                               static_cast<std::uint8_t>(bytes[at + 1]));
}

// The entry of the authority file (XAUTHORITY, else ~/.Xauthority) for display `number` of this
// machine: a cookie for the local host or for any host. Its entries are big-endian lengths, each
// followed by that many bytes: family (a number), address, display number, name, data.
XCookie x_cookie(int number) {
  std::string path = environment("XAUTHORITY");
  if (path.empty()) {
    const std::string home = environment("HOME");
    if (home.empty()) return {};
    path = home + "/.Xauthority";
  }
  std::string file;
  {
    const Socket in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.fd < 0) return {};
    char buffer[4096];
    // An authority file holds a few entries: anything larger is no such file.
    while (file.size() < (1u << 20)) {
      const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
      if (got <= 0) break;
      file.append(buffer, static_cast<std::size_t>(got));
    }
  }
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  constexpr unsigned FamilyLocal = 256;
  constexpr unsigned FamilyWild = 65535;
  std::size_t at = 0;
  const auto field = [&file, &at](std::string& value) {
    if (file.size() - at < 2) return false;
    const std::size_t length = big_endian16(file, at);
    at += 2;
    if (file.size() - at < length) return false;
    value.assign(file, at, length);
    at += length;
    return true;
  };
  while (file.size() - at >= 2) {
    const unsigned family = big_endian16(file, at);
    at += 2;
    std::string address, display, name, data;
    if (!field(address) || !field(display) || !field(name) || !field(data)) break;
    const bool this_host = family == FamilyWild || (family == FamilyLocal && address == host);
    const bool this_display = display.empty() || display == std::to_string(number);
    // The other schemes need a clock and a cipher: such a server stays "no display".
    if (this_host && this_display && name == "MIT-MAGIC-COOKIE-1") return {name, data};
  }
  return {};
}

// Whether the X server behind `socket` lets this client in: the display is of no use when it
// refuses the connection (no or the wrong cookie), which the toolkit only finds out by aborting.
bool x_server_accepts(const Socket& socket, const XCookie& cookie) {
  const auto padded = [](std::size_t length) { return (length + 3) & ~std::size_t{3}; };
  std::string request(12, '\0');
  request[0] = 'l';  // little-endian from here on
  request[2] = 11;   // protocol 11.0
  request[6] = static_cast<char>(cookie.name.size() & 0xFF);
  request[7] = static_cast<char>(cookie.name.size() >> 8);
  request[8] = static_cast<char>(cookie.data.size() & 0xFF);
  request[9] = static_cast<char>(cookie.data.size() >> 8);
  request += cookie.name;
  request.resize(12 + padded(cookie.name.size()), '\0');
  request += cookie.data;
  request.resize(12 + padded(cookie.name.size()) + padded(cookie.data.size()), '\0');
  std::size_t sent = 0;
  while (sent < request.size()) {
    pollfd wait{socket.fd, POLLOUT, 0};
    if (::poll(&wait, 1, ConnectTimeoutMs) != 1) return false;
    const ssize_t put =
        ::send(socket.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return false;
    sent += static_cast<std::size_t>(put);
  }
  pollfd wait{socket.fd, POLLIN, 0};
  if (::poll(&wait, 1, ConnectTimeoutMs) != 1) return false;
  char status = 0;
  // The reply's first byte: 0 Failed, 1 Success, 2 Authenticate (more is asked than a cookie).
  return ::recv(socket.fd, &status, 1, 0) == 1 && status == 1;
}

bool x_display_answers(const std::string& display) {
  const XDisplayAddress address = x_display_address(display);
  if (!address.valid) return false;
  const XCookie cookie = x_cookie(address.number);
  if (!address.socket_path.empty()) {
#ifdef __linux__
    if (const Socket socket = unix_socket(address.socket_path, true); socket.fd >= 0) {
      return x_server_accepts(socket, cookie);
    }
#endif
    const Socket socket = unix_socket(address.socket_path, false);
    return socket.fd >= 0 && x_server_accepts(socket, cookie);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool accepted = false;
  for (const addrinfo* at = found; at && !accepted; at = at->ai_next) {
    const Socket socket = connected(at->ai_family, at->ai_addr, at->ai_addrlen);
    accepted = socket.fd >= 0 && x_server_accepts(socket, cookie);
  }
  ::freeaddrinfo(found);
  return accepted;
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
  return unix_socket(path, false).fd >= 0;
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
  address.number = number;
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
