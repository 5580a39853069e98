/*
 * Checks which sockets a DISPLAY or Wayland display value leads to: local socket names, a loopback
 * port, or neither where the value is malformed or names another machine.
 */
#include "display_sockets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Built by count, since a literal that starts with NUL would convert to an empty string. In front
// of a path it marks a Linux abstract socket.
const std::string kNul(1, '\0');

TEST(DisplaySockets, TheXDisplaysSocketsAsDisplayNamesThem) {
  struct Case {
    const char* display;
    std::vector<std::string> local;
    int port;
  };
  // The loopback port is 6000 plus the display number: 10 gives 6010, while 60000 would give
  // 66000, above the highest port, 65535, so none is expected.
  const Case cases[] = {
      {":0", {"/tmp/.X11-unix/X0", kNul + "/tmp/.X11-unix/X0"}, 0},
      {":12.1", {"/tmp/.X11-unix/X12", kNul + "/tmp/.X11-unix/X12"}, 0},
      {"unix:3", {"/tmp/.X11-unix/X3", kNul + "/tmp/.X11-unix/X3"}, 0},
      // ssh -X's relay.
      {"localhost:10.0", {}, 6010},
      {"127.0.0.1:11", {}, 6011},
      {"[::1]:12", {}, 6012},
      {"/private/tmp/launchd-1/org.xquartz:0", {"/private/tmp/launchd-1/org.xquartz"}, 0},
      // Another machine's, or none.
      {"example.com:0", {}, 0},
      {"", {}, 0},
      {"0", {}, 0},
      {":", {}, 0},
      {":x", {}, 0},
      {":123456", {}, 0},
      {"localhost:60000", {}, 0},
  };
  for (const Case& c : cases) {
    const DisplaySockets sockets = x_display_sockets(c.display);
    EXPECT_EQ(sockets.local, c.local) << c.display;
    EXPECT_EQ(sockets.loopback_port, c.port) << c.display;
  }
}

TEST(DisplaySockets, TheCompositorsSocketIsInTheRuntimeFolderUnlessItsNameIsAPath) {
  EXPECT_EQ(wayland_display_sockets("wayland-1", "/run/user/1000").local,
            std::vector<std::string>{"/run/user/1000/wayland-1"});
  EXPECT_EQ(wayland_display_sockets("/tmp/compositor", "/run/user/1000").local,
            std::vector<std::string>{"/tmp/compositor"});
  EXPECT_EQ(wayland_display_sockets("/tmp/compositor", "").local,
            std::vector<std::string>{"/tmp/compositor"});
  // A relative name needs the runtime folder, and an empty name gives no socket even with one.
  EXPECT_TRUE(wayland_display_sockets("wayland-1", "").local.empty());
  EXPECT_TRUE(wayland_display_sockets("", "/run/user/1000").local.empty());
  EXPECT_EQ(wayland_display_sockets("wayland-1", "/run/user/1000").loopback_port, 0);
}

}  // namespace
