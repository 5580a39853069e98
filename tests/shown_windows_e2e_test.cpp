// End-to-end tests of the looks at windows as a whole: a source of windows that takes the
// connection and never answers holds no run, and is asked only for a group that outlives its
// request.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

#include "e2e_support.h"
#include "run.h"

namespace {

using std::chrono::milliseconds;

// Binds the abstract socket that X clients on Linux try first for display `number`; -1 where
// it is taken.
int listen_as_display(int number) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A socket at `path` that takes connections and never answers, as a stopped compositor's does.
int listen_silently(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class SilentSourceTest : public LauncherTest {
 protected:
  // Runs a list whose openers end at once, and one whose opener takes 400 ms, with the source
  // of windows that listens on `listener` and never answers: only the second connects to it,
  // and the source's silence holds neither.
  void expect_asked_only_when_outlived(int listener) {
    write_file(work() / "websites.txt", "0\nA\nB\nC\n");
    struct Case {
      const char* name;
      int opener_ms;
      bool asked;
    };
    const Case cases[] = {{"openers that end at once", 0, false},
                          {"an opener that takes 400 ms", 400, true}};
    for (const Case& c : cases) {
      std::chrono::steady_clock::duration elapsed{};
      // Held by the source, the launcher would never end: it is given a limit of its own, far
      // past the bounds.
      const Finished result = run_launcher_timed(
          elapsed, Launch()
                       .opener(FakeOpener().sleep_ms(c.opener_ms))
                       .time_limit(std::chrono::milliseconds(kStartingLimitMilliseconds) * 2));
      ASSERT_FALSE(result.timed_out) << c.name << ": the source held the launcher";
      EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\nOpening URL: C\n" + kBanner + kPrompt)
          << c.name;
      EXPECT_EQ(result.exit_status, 0) << c.name;
      // Each entry ends with its opener, well before the hand-over's bound.
      EXPECT_LT(elapsed, milliseconds(kHandoverLimitMilliseconds)) << c.name;
      const int asked = accept(listener, nullptr, nullptr);
      EXPECT_EQ(asked >= 0, c.asked) << c.name;
      while (asked >= 0 && accept(listener, nullptr, nullptr) >= 0) {
      }
      if (asked >= 0) close(asked);
    }
  }
};

TEST_F(SilentSourceTest, AsksTheDisplayOnlyForAGroupThatOutlivesItsRequest) {
  int number = 600 + getpid() % 3000;
  int display = -1;
  while ((display = listen_as_display(number)) < 0 && number < 9000) ++number;
  ASSERT_GE(display, 0);
  const ScopedEnvironmentVariable silent("DISPLAY", ":" + std::to_string(number));
  expect_asked_only_when_outlived(display);
  close(display);
}

TEST_F(SilentSourceTest, AsksSwayOnlyForAGroupThatOutlivesItsRequest) {
  const std::string path = (temp_.path() / "sway-ipc.sock").string();
  const int sway = listen_silently(path);
  ASSERT_GE(sway, 0);
  const ScopedEnvironmentVariable no_display("DISPLAY", "");
  const ScopedEnvironmentVariable silent("SWAYSOCK", path);
  expect_asked_only_when_outlived(sway);
  close(sway);
}

TEST_F(SilentSourceTest, AsksTheWaylandCompositorOnlyForAGroupThatOutlivesItsRequest) {
  const std::string path = (temp_.path() / "wayland-silent").string();
  const int compositor = listen_silently(path);
  ASSERT_GE(compositor, 0);
  const ScopedEnvironmentVariable no_display("DISPLAY", "");
  const ScopedEnvironmentVariable no_sway("SWAYSOCK", "");
  const ScopedEnvironmentVariable silent("WAYLAND_DISPLAY", path);
  expect_asked_only_when_outlived(compositor);
  close(compositor);
}

}  // namespace
