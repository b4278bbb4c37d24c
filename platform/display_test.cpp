#include "platform/display.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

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
  if (!c.valid) return;
  EXPECT_EQ(address.socket_path, c.socket_path);
  EXPECT_EQ(address.host, c.host);
  EXPECT_EQ(address.port, c.port);
#endif
}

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

}  // namespace
}  // namespace dovrel
