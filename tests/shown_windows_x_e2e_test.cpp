// End-to-end tests of the hand-over's look at the X display: an entry is handed over once what
// its opener started shows a window, and only a window of its own counts. The openers are
// shell scripts that start window_client, a small X program, on an Xvfb of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "display_windows_xcb.h"
#include "local_sockets_posix.h"
#include "shown_windows_support.h"

namespace {

TEST_F(WindowTest, AnEntryIsHandedOverOnceWhatItStartedShowsAWindow) {
  // No manager, one that keeps EWMH's client list and reparents (openbox), and one that
  // reparents and keeps no such list (twm).
  REQUIRE_INSTALLED({"Xvfb", "xvfb"}, {"openbox", "openbox"}, {"twm", "twm"});
  for (const char* manager : {"", "openbox", "twm"}) {
    const XDisplay display(manager, temp_.path().string());
    ASSERT_EQ(display.error(), "") << manager;
    const ScopedEnvironmentVariable shown_on("DISPLAY", display.name());
    write_file(work() / "websites.txt", "0\nwindow\nsecond\n");
    std::chrono::steady_clock::duration elapsed{};
    const Finished result = run_launcher_timed(elapsed);
    EXPECT_EQ(result.out, "Opening URL: window\nOpening URL: second\n" + kBanner + kPrompt);
    EXPECT_EQ(result.exit_status, 0) << manager;
    const std::optional<nanoseconds> shown = stamp_time("shown");
    const std::optional<nanoseconds> second = stamp_time("second");
    ASSERT_TRUE(shown && second) << manager << ": a stamp is missing";
    // Not before the window, and at it: the member stays busy, and would hold the entry to
    // the longer bound. The window comes 2 s after the request, 3 s before the bound.
    const auto gap_ms = std::chrono::duration_cast<milliseconds>(*second - *shown).count();
    EXPECT_GE(gap_ms, 0) << manager;
    EXPECT_LT(gap_ms, 1500) << manager;
    // Far from the longer bound that a missed window costs, with room for a loaded machine.
    EXPECT_LT(elapsed, milliseconds(kHandoverLimitMilliseconds) + kLoadedMachineMargin) << manager;
    end_clients();
  }
}

// One entry whose member shows windows and then stays quiet, on a display of its own.
struct WindowCase {
  const char* name;
  const char* manager;  // "" for none
  bool client_record;   // the server has the X-Resource extension
  const char* entry;    // what the opener of WindowTest starts for it
  Ends ends;
  bool kernel_record = false;  // how it ends rests on the kernel's record of local sockets
};

// Why a test whose outcome rests on the kernel's record of local sockets is skipped where the
// launcher cannot ask it either.
constexpr const char* kNoLocalSockets =
    "the kernel's record of local sockets (sock_diag) cannot be asked here"
    " (qemu-user passes no such request on)";

// Named in the tests' list by its name alone.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class WindowCaseTest : public WindowTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowCaseTest, EndsTheWaitAtTheProgramsOwnMainWindowOnly) {
  const WindowCase& c = GetParam();
  const bool sandboxed = std::string(c.entry).rfind("sandboxed-", 0) == 0;
  REQUIRE_INSTALLED({"Xvfb", "xvfb"}, {sandboxed ? "bwrap" : "", "bubblewrap"},
                    {c.manager, c.manager});
  if (c.kernel_record && !local_sockets().known) GTEST_SKIP() << kNoLocalSockets;
  const XDisplay display(c.manager, temp_.path().string(), c.client_record);
  ASSERT_EQ(display.error(), "");
  expect_wait(display, c.entry, c.ends);
}

const WindowCase kWindowCases[] = {
    // Who made the window is the server's record, whatever the window says: no _NET_WM_PID at
    // all, as programs on plain Xlib show; a _NET_WM_PID that is the number of a namespace of
    // its own, as Flatpak starts a program; a WM_CLIENT_MACHINE of another name.
    {"NoPid", "", true, "quiet-unnamed", Ends::kAtTheWindow},
    {"NoPidManaged", "openbox", true, "quiet-unnamed", Ends::kAtTheWindow},
    {"Sandboxed", "", true, "sandboxed-named", Ends::kAtTheWindow},
    {"SandboxedManaged", "openbox", true, "sandboxed-named", Ends::kAtTheWindow},
    {"OtherMachineName", "", true, "quiet-elsewhere", Ends::kAtTheWindow},
    {"OtherMachineNameManaged", "openbox", true, "quiet-elsewhere", Ends::kAtTheWindow},
    // Without the server's record, a window counts by its _NET_WM_PID on this machine only;
    // a member that the kernel shows connected to the display with no window that counts is
    // still starting.
    {"NoRecordPid", "", false, "quiet-named", Ends::kAtTheWindow},
    {"NoRecordOtherMachineAtTheLongerBound", "", false, "quiet-elsewhere", Ends::kAtTheLongerBound,
     true},
    {"NoRecordSandboxedAtTheLongerBound", "", false, "sandboxed-named", Ends::kAtTheLongerBound,
     true},
    {"NoRecordNoPidAtTheLongerBound", "", false, "quiet-unnamed", Ends::kAtTheLongerBound, true},
    // A splash screen two seconds before the main window, as GIMP and LibreOffice show one.
    {"Splash", "", true, "quiet-splash", Ends::kAtTheWindow},
    {"SplashManaged", "openbox", true, "quiet-splash", Ends::kAtTheWindow},
    // A tooltip, a splash, a dock, a menu and an input-only window, and nothing else: the
    // program is connected and has shown no main window, so it is still starting.
    {"DecoysAtTheLongerBound", "", true, "quiet-decoys", Ends::kAtTheLongerBound},
    // Deeper in the tree than a look walks: found only through the manager's client list.
    {"ListedDeep", "", true, "quiet-listed", Ends::kAtTheWindow},
    {"UnlistedDeepAtTheLongerBound", "", true, "quiet-deep", Ends::kAtTheLongerBound},
    // A program that lives in the tray, connected all along: its icon, never mapped where no
    // tray runs, shows that it has started.
    {"TrayIcon", "", true, "quiet-tray", Ends::kAtTheWindow},
    {"TrayIconManaged", "openbox", true, "quiet-tray", Ends::kAtTheWindow},
};

INSTANTIATE_TEST_SUITE_P(Windows, WindowCaseTest, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           return std::string(info.param.name);
                         });

// Every client through one relay, as ssh -X makes one: the server's record names the relay for
// each, the launcher's own connection included, so it is not believed, and a window counts by
// its _NET_WM_PID on this machine. The kernel still tells which members are connected to the
// relay's socket: one that sleeps past the bound before its window is still starting, and one
// whose window does not count holds the wait to the longer bound.
TEST_F(WindowTest, ThroughARelayAWindowCountsByItsPidOnThisMachine) {
  REQUIRE_INSTALLED({"Xvfb", "xvfb"}, {"socat", "socat"});
  const XDisplay display("", temp_.path().string());
  ASSERT_EQ(display.error(), "");
  const XRelay relay(display.name());
  ASSERT_EQ(relay.error(), "");
  expect_wait(relay.name(), "quiet-named", Ends::kAtTheWindow);
  if (!local_sockets().known) GTEST_SKIP() << kNoLocalSockets;
  expect_wait(relay.name(), "connected-8000", Ends::kAtTheWindow);
  expect_wait(relay.name(), "quiet-elsewhere", Ends::kAtTheLongerBound);
}

// The server's record of its clients is the launcher's to believe only where it names this
// very process for the launcher's own connection: through a relay it names the relay's process
// for every client, and a member whose number it happens to hold is not thereby connected.
TEST_F(WindowTest, TheServersRecordOfItsClientsIsBelievedOnlyWhereItNamesThisProcess) {
  REQUIRE_INSTALLED({"Xvfb", "xvfb"}, {"socat", "socat"});
  const XDisplay display("", temp_.path().string());
  ASSERT_EQ(display.error(), "");
  const XRelay relay(display.name());
  ASSERT_EQ(relay.error(), "");
  const XcbCalls* xcb = xcb_calls();
  ASSERT_NE(xcb, nullptr);
  const struct {
    std::string display;
    bool ours;
  } cases[] = {{display.name(), true}, {relay.name(), false}};
  for (const auto& c : cases) {
    const ScopedEnvironmentVariable shown_on("DISPLAY", c.display);
    DisplayWindows windows(*xcb, xcb_res_calls());
    ASSERT_TRUE(windows.ok()) << c.display;
    const ProcessRecord record = windows.clients();
    EXPECT_EQ(record.ours, c.ours) << c.display;
    const bool names_this_process = std::find(record.processes.begin(), record.processes.end(),
                                              getpid()) != record.processes.end();
    EXPECT_EQ(names_this_process, c.ours) << c.display;
    EXPECT_FALSE(record.processes.empty()) << c.display;
  }
}

// The launcher and what it starts in a process namespace of their own beside the host's X
// server, as a container that shares the X socket runs them: the server's numbers are the
// host's, and a window counts by its _NET_WM_PID, a number of the launcher's own namespace;
// the kernel's record of the members' sockets is the launcher's own.
TEST_F(WindowTest, InAProcessNamespaceOfItsOwnAWindowCountsByItsPid) {
  REQUIRE_INSTALLED({"Xvfb", "xvfb"}, {"unshare", "util-linux"});
  if (system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no process namespace of its own may be made here";
  }
  const XDisplay display("", temp_.path().string());
  ASSERT_EQ(display.error(), "");
  const Launch in_namespace =
      Launch().wrapper({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc"});
  expect_wait(display.name(), "quiet-named", Ends::kAtTheWindow, in_namespace);
  if (!local_sockets().known) GTEST_SKIP() << kNoLocalSockets;
  // Asleep past the bound before its window: still starting, as the kernel tells.
  expect_wait(display.name(), "connected-8000", Ends::kAtTheWindow, in_namespace);
}

TEST_F(WindowTest, AWindowOfAProcessOutsideTheEntrysGroupDoesNotCount) {
  REQUIRE_INSTALLED({"Xvfb", "xvfb"});
  const XDisplay display("", temp_.path().string());
  ASSERT_EQ(display.error(), "");
  const ScopedEnvironmentVariable shown_on("DISPLAY", display.name());
  write_file(work() / "websites.txt", "0\noutside\nsecond\n");
  const auto started = std::chrono::steady_clock::now();
  const Finished result = run_launcher();
  EXPECT_EQ(result.out, "Opening URL: outside\nOpening URL: second\n" + kBanner + kPrompt);
  const std::optional<nanoseconds> shown = stamp_time("shown");
  const std::optional<nanoseconds> second = stamp_time("second");
  ASSERT_TRUE(shown && second) << "a stamp is missing";
  // The busy member of the group never settles: the longer bound, less the look's grain.
  const auto since_start = [&](nanoseconds at) {
    return std::chrono::duration_cast<milliseconds>(at - started.time_since_epoch()).count();
  };
  EXPECT_GE(since_start(*second), kStartingLimitMilliseconds - 200);
  EXPECT_LT(since_start(*second), kStartingLimitMilliseconds + kLoadedMachineMargin.count());
  EXPECT_LT(since_start(*shown), 10000);
}

// The same, quick: the member left in the group sleeps, so the wait ends where it has settled,
// at the bound, seconds after the window from outside.
TEST_F(WindowTest, AWindowFromOutsideTheGroupDoesNotEndTheWaitOfOneThatSettles) {
  REQUIRE_INSTALLED({"Xvfb", "xvfb"});
  const XDisplay display("", temp_.path().string());
  ASSERT_EQ(display.error(), "");
  const ScopedEnvironmentVariable shown_on("DISPLAY", display.name());
  write_file(work() / "websites.txt", "0\noutside-asleep\nsecond\n");
  const auto started = std::chrono::steady_clock::now();
  const Finished result = run_launcher();
  EXPECT_EQ(result.out, "Opening URL: outside-asleep\nOpening URL: second\n" + kBanner + kPrompt);
  const std::optional<nanoseconds> shown = stamp_time("shown");
  const std::optional<nanoseconds> second = stamp_time("second");
  ASSERT_TRUE(shown && second) << "a stamp is missing";
  const auto since_start = [&](nanoseconds at) {
    return milliseconds(
        std::chrono::duration_cast<milliseconds>(at - started.time_since_epoch()).count());
  };
  const milliseconds bound(kHandoverLimitMilliseconds);
  EXPECT_LT(since_start(*shown).count(), (bound - milliseconds(1000)).count())
      << "the window came too late to tell";
  EXPECT_GE(since_start(*second).count(), bound.count());
  EXPECT_LT(since_start(*second).count(), (bound + kLoadedMachineMargin).count());
}

// A member connected to the display that sleeps past the bound, as a browser waiting on a slow
// session bus while it starts: it is still starting, and the wait ends at its window; killed
// with no window shown, at the group's end. A member that never connects settles at the bound
// (above).
TEST_F(WindowTest, AQuietMemberConnectedToTheDisplayIsStillStarting) {
  REQUIRE_INSTALLED({"Xvfb", "xvfb"});
  const XDisplay display("", temp_.path().string());
  ASSERT_EQ(display.error(), "");
  // The window 3 s past the bound, far from both bounds.
  expect_wait(display, "connected-8000", Ends::kAtTheWindow);
  const ScopedEnvironmentVariable shown_on("DISPLAY", display.name());
  write_file(work() / "websites.txt", "0\nkilled-7\nsecond\n");
  const auto started = std::chrono::steady_clock::now().time_since_epoch();
  const Finished result = run_launcher();
  EXPECT_EQ(result.out, "Opening URL: killed-7\nOpening URL: second\n" + kBanner + kPrompt);
  const std::optional<nanoseconds> second = stamp_time("second");
  ASSERT_TRUE(second) << "a stamp is missing";
  EXPECT_FALSE(stamp_time("shown")) << "the member showed a window before it was killed";
  const auto waited_ms = std::chrono::duration_cast<milliseconds>(*second - started).count();
  EXPECT_GE(waited_ms, 7000);
  EXPECT_LT(waited_ms, 7000 + kLoadedMachineMargin.count());
}

}  // namespace
