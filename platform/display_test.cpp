/*
 * Checks the address parser and the reachability probe of `platform/display.h`, the latter against
 * a real local socket instead of a real X server. The parser cases are a plain table of `DISPLAY`
 * values. For the probe, each case starts a `FakeXServer`, writes an authority file beside its
 * socket, points the environment there through `ScopedEnv` and calls `display_reachable()`. The
 * server's thread records the cookie it was sent, so the test joins that thread before it
 * compares. Outside Windows both halves run; on Windows the parser cases are skipped and the
 * probe's are not compiled.
 */
#include "platform/display.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#endif
#include <ostream>
#include <string>

#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

struct AddressCase {
  const char* display;
  bool valid;
  const char* socket_path;
  const char* host;
  int port;
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c) {
  return out << "DISPLAY=" << c.display;
}

class XDisplayAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(XDisplayAddressTest, FindsWhereTheServerListens) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has its desktop, no X server";
#else
  const AddressCase& c = GetParam();
  const XDisplayAddress address = x_display_address(c.display);
  EXPECT_EQ(address.valid, c.valid);
  // For an invalid address only the flag counts, so those rows leave the other columns empty.
  if (!c.valid) return;
  EXPECT_EQ(address.socket_path, c.socket_path);
  EXPECT_EQ(address.host, c.host);
  EXPECT_EQ(address.port, c.port);
#endif
}

// A TCP port is 6000 plus the display number, so "localhost:10.0" gives 6010. The row of twenty
// nines guards against overflow: the parser stops once the number reaches 100000, here after six
// digits, and the nine that follows is not a dot, so the value is refused.
INSTANTIATE_TEST_SUITE_P(
    Display, XDisplayAddressTest,
    ::testing::Values(
        AddressCase{":0", true, "/tmp/.X11-unix/X0", "", 0},
        AddressCase{":77", true, "/tmp/.X11-unix/X77", "", 0},
        AddressCase{":1.0", true, "/tmp/.X11-unix/X1", "", 0},
        AddressCase{"unix:2", true, "/tmp/.X11-unix/X2", "", 0},
        // What ssh -X leaves behind.
        AddressCase{"localhost:10.0", true, "", "localhost", 6010},
        AddressCase{"192.168.1.5:0", true, "", "192.168.1.5", 6000},
        AddressCase{"[::1]:3", true, "", "::1", 6003},
        AddressCase{"/tmp/launch-x/org.xquartz:0", true, "/tmp/launch-x/org.xquartz:0", "", 0},
        AddressCase{"", false, "", "", 0},
        AddressCase{"0", false, "", "", 0},
        AddressCase{":", false, "", "", 0},
        AddressCase{":x", false, "", "", 0},
        AddressCase{":0x", false, "", "", 0},
        AddressCase{"host::0", false, "", "", 0},
        AddressCase{":99999999999999999999", false, "", "", 0}));

#ifndef _WIN32
// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Empty when the variable was not set before, which differs from set to an empty string: the
  // destructor then unsets it.
  std::optional<std::string> saved_;
};

// An X server for one client on a socket of its own folder (DISPLAY "<path>:0"): it reads the
// connection setup and answers with `status` as the reply's first byte (none: it hangs up).
class FakeXServer {
 public:
  // The path doubles as the `DISPLAY` value: it starts with a slash and ends in ":0", so the
  // parser takes all of it as the socket path and 0 as the display number. The socket listens
  // before the constructor returns, so a probe can connect even if the thread has not reached
  // `accept` yet.
  explicit FakeXServer(std::optional<char> status) : path_(folder_.file("x:0")) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0) {
      ADD_FAILURE() << "no socket at " << path_;
      return;
    }
    server_ = std::thread([this, status] {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string setup(12, '\0');
      if (read_all(client, setup.data(), setup.size())) {
        const auto length = [&setup](int at) {
          return static_cast<std::size_t>(static_cast<std::uint8_t>(setup[at]) |
                                          static_cast<std::uint8_t>(setup[at + 1]) << 8);
        };
        const std::size_t name = length(6);
        const std::size_t data = length(8);
        // Name and data are each padded to a multiple of four. An 18-byte name and a 16-byte
        // cookie make 20 + 16 = 36 bytes, with the data starting at 20.
        std::string rest((name + 3) / 4 * 4 + (data + 3) / 4 * 4, '\0');
        // Without a cookie both lengths are 0 and reading nothing succeeds, so `received_name`
        // becomes empty.
        if (setup[0] == 'l' && setup[2] == 11 && read_all(client, rest.data(), rest.size())) {
          received_name = rest.substr(0, name);
          received_data = rest.substr((name + 3) / 4 * 4, data);
        }
      }
      if (status) {
        const char reply[8] = {*status};
        (void)!::write(client, reply, sizeof reply);
      }
      ::close(client);
    });
  }
  ~FakeXServer() {
    ::shutdown(listener_, SHUT_RDWR);  // ends a wait for a client that never came
    // Joined before the descriptor is closed, since the thread may still be using it; after
    // `wait()` there is nothing left to join.
    if (server_.joinable()) server_.join();
    ::close(listener_);
  }
  FakeXServer(const FakeXServer&) = delete;
  FakeXServer& operator=(const FakeXServer&) = delete;

  std::string display() const { return path_; }
  std::string authority_file() const { return folder_.file("authority"); }
  // The end of the client's talk; read once the probe has answered.
  void wait() {
    if (server_.joinable()) server_.join();
  }
  // The initial text tells a setup that never arrived whole from one that arrived without a
  // cookie.
  std::string received_name = "(nothing)";
  std::string received_data;

 private:
  // A stream may deliver the bytes in pieces, so it reads on until `count` is reached; the end of
  // the stream or an error before that gives false.
  static bool read_all(int fd, char* buffer, std::size_t count) {
    while (count > 0) {
      const ssize_t got = ::read(fd, buffer, count);
      if (got <= 0) return false;
      buffer += got;
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }

  // Must stay declared before `path_`, whose initialiser asks it for a file name.
  testing::TempFolder folder_;
  std::string path_;
  int listener_ = -1;
  std::thread server_;
};

// One authority-file entry as xauth writes it: big-endian lengths before each field.
std::string authority_entry(unsigned family, const std::string& address, const std::string& number,
                            const std::string& name, const std::string& data) {
  // Family 256 becomes the bytes 1 and 0.
  std::string entry{static_cast<char>(family >> 8), static_cast<char>(family & 0xFF)};
  for (const std::string* field : {&address, &number, &name, &data}) {
    entry += static_cast<char>(field->size() >> 8);
    entry += static_cast<char>(field->size() & 0xFF);
    entry += *field;
  }
  return entry;
}

std::string host_name() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// The server's answer is fixed by the case and does not depend on the cookie; what was presented
// is checked separately through `cookie_sent`.
struct ServerCase {
  const char* what;
  std::optional<char> status;  // the server's answer; none: it hangs up
  std::string authority;       // the authority file's bytes; empty: no such file
  bool reachable;
  std::string cookie_sent;     // the data the client presented
};

std::ostream& operator<<(std::ostream& out, const ServerCase& c) { return out << c.what; }

class XServerProbeTest : public ::testing::TestWithParam<ServerCase> {};

// An X server that refuses this client (no cookie, or the wrong one) is no usable display: the
// toolkit would abort the whole program on it.
TEST_P(XServerProbeTest, TakesTheServersAnswer) {
  const ServerCase& c = GetParam();
  FakeXServer server(c.status);
  // With no bytes given the file is not created, yet `XAUTHORITY` still names it, which keeps the
  // probe from falling back to the `.Xauthority` of whoever runs the tests.
  if (!c.authority.empty()) std::ofstream(server.authority_file(), std::ios::binary) << c.authority;
  const ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  // Cleared because a Wayland session that answers would make the display reachable before
  // `DISPLAY` is looked at.
  const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  const ScopedEnv display("DISPLAY", server.display());
  const ScopedEnv authority("XAUTHORITY", server.authority_file());
  EXPECT_EQ(display_reachable(), c.reachable);
  server.wait();
  EXPECT_EQ(server.received_name, c.cookie_sent.empty() ? "" : "MIT-MAGIC-COOKIE-1");
  EXPECT_EQ(server.received_data, c.cookie_sent);
}

// Two different values, so that the received data shows which entry was picked.
const std::string Cookie = "0123456789abcdef";
const std::string Other = "fedcba9876543210";

// In "cookie of this host" the first entry has another host and the second another display number,
// so the search has to pass both. The cut file ends at 30 bytes, while a whole entry takes 45 plus
// the host name's length: its last field is never complete, and no cookie is sent.
INSTANTIATE_TEST_SUITE_P(
    Display, XServerProbeTest,
    ::testing::Values(
        ServerCase{"open server, no authority file", 1, "", true, ""},
        ServerCase{"refused without a cookie", 0, "", false, ""},
        ServerCase{"more asked than a cookie", 2, "", false, ""},
        ServerCase{"hangs up without an answer", std::nullopt, "", false, ""},
        ServerCase{"cookie of this host", 1,
                   authority_entry(256, "elsewhere", "0", "MIT-MAGIC-COOKIE-1", Other) +
                       authority_entry(256, host_name(), "1", "MIT-MAGIC-COOKIE-1", Other) +
                       authority_entry(256, host_name(), "0", "MIT-MAGIC-COOKIE-1", Cookie),
                   true, Cookie},
        ServerCase{"cookie for any host", 1,
                   authority_entry(65535, "", "0", "MIT-MAGIC-COOKIE-1", Cookie), true, Cookie},
        ServerCase{"wrong cookie refused", 0,
                   authority_entry(256, host_name(), "0", "MIT-MAGIC-COOKIE-1", Other), false,
                   Other},
        ServerCase{"cut authority file", 0,
                   authority_entry(256, host_name(), "0", "MIT-MAGIC-COOKIE-1", Cookie)
                       .substr(0, 30),
                   false, ""}));
#endif

}  // namespace
}  // namespace dovrel
