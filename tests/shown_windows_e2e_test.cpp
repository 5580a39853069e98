// End-to-end tests of the hand-over's look at the X display: an entry is handed over once what
// its opener started shows a window, and only a window of its own counts. The openers are
// shell scripts that start window_client, a small X program, on an Xvfb of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "e2e_support.h"
#include "kwin_support.h"
#include "run.h"
#include "sway_support.h"
#include "x_display_support.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// How the wait for an entry is to end: within a second after the window that its member
// showed; at the hand-over's bound, seconds after that window, as the member has been quiet all
// along; or at the longer bound, as a member connected to the display has shown no main window.
enum class Ends { kAtTheWindow, kAtTheBound, kAtTheLongerBound };

class WindowTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    fs::create_directories(stamps());
    fs::create_directories(pids());
    // The opener of entry "window" leaves a member that shows a window after 2 s and stays
    // busy; that of "outside" leaves a busy member with no window, and shows a window from a
    // session of its own, and that of "outside-asleep" the same with a member that sleeps; that of
    // "quiet-KIND" leaves a member that shows the windows of KIND after a second and then sleeps
    // (window_client.cpp says which), and "sandboxed-KIND" the same in a process namespace of its
    // own, as Flatpak starts a program; that of "connected-MS" leaves a member that connects to
    // the display at once, sleeps MS and then shows a window, and that of "killed-S" the same,
    // killed after S seconds with no window shown; that of "wayland-window", "wayland-quiet",
    // "wayland-splash" and "wayland-outside" the same as "window", "quiet-named", "quiet-splash"
    // and "outside-asleep" with native Wayland windows of wayland_client's; that of "gone-PID"
    // leaves a member that sleeps, and ends the process PID (a compositor) after a second, the time
    // of which it stamps; every other one stamps the time it started at and ends.
    const std::string client = WINDOW_CLIENT;
    const std::string wayland = WAYLAND_CLIENT;
    const std::string shown = " " + stamp("shown") + " ";
    const std::string script =
        "#!/bin/sh\ncase \"$1\" in\n"
        "window) " +
        client + " window 2000" + shown + pids().string() +
        " & ;;\n"
        "outside) setsid " +
        client + " window 0" + shown + pids().string() + " &\n  " + client + " busy " +
        pids().string() +
        " & ;;\n"
        "outside-asleep) setsid " +
        client + " window 0" + shown + pids().string() + " &\n  " + client + " asleep " +
        pids().string() +
        " & ;;\n"
        "quiet-*) " +
        client + " quiet \"${1#quiet-}\"" + shown + pids().string() +
        " & ;;\n"
        "connected-*) " +
        client + " connected \"${1#connected-}\"" + shown + pids().string() +
        " & ;;\n"
        "killed-*) " +
        client + " connected 60000" + shown + pids().string() +
        " &\n  member=$!\n  (sleep \"${1#killed-}\"; kill $member) & ;;\n"
        "sandboxed-*) bwrap --unshare-pid --dev-bind / / --proc /proc " +
        client + " quiet \"${1#sandboxed-}\"" + shown +
        "- & ;;\n"
        "wayland-window) " +
        wayland + " window 2000" + shown + pids().string() +
        " & ;;\n"
        "wayland-quiet) " +
        wayland + " quiet" + shown + pids().string() +
        " & ;;\n"
        "wayland-splash) " +
        wayland + " splash" + shown + pids().string() +
        " & ;;\n"
        "wayland-outside) setsid " +
        wayland + " quiet" + shown + pids().string() + " &\n  " + client + " asleep " +
        pids().string() +
        " & ;;\n"
        "gone-*) (sleep 1; kill \"${1#gone-}\"; " +
        client + " stamp" + shown + ") &\n  " + client + " asleep " + pids().string() +
        " & ;;\n"
        "*) " +
        client + " stamp " + stamps().string() +
        "/\"$1\" ;;\n"
        "esac\n";
    fs::remove(bin() / "xdg-open");
    write_file(bin() / "xdg-open", script);
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
  }
  void TearDown() override { end_clients(); }

  fs::path stamps() const { return temp_.path() / "stamps"; }
  fs::path pids() const { return temp_.path() / "pids"; }
  std::string stamp(const std::string& name) const { return (stamps() / name).string(); }

  // The monotonic time that the stamp `name` holds, if it was written.
  std::optional<nanoseconds> stamp_time(const std::string& name) const {
    const std::string text = read_file(stamps() / name);
    if (text.empty()) return std::nullopt;
    return nanoseconds(std::stoll(text));
  }

  // Runs the launcher on `entry` and "second", delay 0, on `display`, and checks that the
  // first entry's wait ended as `ends` says. Then ends the clients.
  void expect_wait(const XDisplay& display, const std::string& entry, Ends ends) {
    expect_wait(display.name(), entry, ends);
  }
  // The same on the display named `display`, with the launcher started as `how` says.
  void expect_wait(const std::string& display, const std::string& entry, Ends ends,
                   const Launch& how = Launch()) {
    const char* const how_it_ends[] = {", at the window", ", at the bound",
                                       ", at the longer bound"};
    const std::string label = entry + how_it_ends[static_cast<int>(ends)];
    const ScopedEnvironmentVariable shown_on("DISPLAY", display);
    write_file(work() / "websites.txt", "0\n" + entry + "\nsecond\n");
    const auto started = std::chrono::steady_clock::now().time_since_epoch();
    const Finished result = run_launcher(how);
    EXPECT_EQ(result.out, "Opening URL: " + entry + "\nOpening URL: second\n" + kBanner + kPrompt)
        << label;
    // A wait that ended at a splash screen ends before the main window that dates it.
    eventually([this] { return stamp_time("shown").has_value(); }, std::chrono::seconds(10));
    const std::optional<nanoseconds> shown = stamp_time("shown");
    const std::optional<nanoseconds> second = stamp_time("second");
    end_clients();
    ASSERT_TRUE(shown && second) << label << ": a stamp is missing";
    const auto gap_ms = std::chrono::duration_cast<milliseconds>(*second - *shown).count();
    if (ends == Ends::kAtTheWindow) {
      EXPECT_GE(gap_ms, 0) << label;
      EXPECT_LT(gap_ms, 1000) << label;
      return;
    }
    const auto waited_ms = std::chrono::duration_cast<milliseconds>(*second - started).count();
    const auto bound =
        ends == Ends::kAtTheBound ? kHandoverLimitMilliseconds : kStartingLimitMilliseconds;
    EXPECT_GE(waited_ms, bound - 200) << label;
    EXPECT_LT(waited_ms, bound + kLoadedMachineMargin.count()) << label;
  }

  // Ends every window_client still running, and forgets their stamps.
  void end_clients() {
    for (const fs::directory_entry& entry : fs::directory_iterator(pids())) {
      kill(std::stoi(entry.path().filename().string()), SIGKILL);
      fs::remove(entry.path());
    }
    fs::remove_all(stamps());
    fs::create_directories(stamps());
  }
};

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
};

// Named in the tests' list by its name alone.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class WindowCaseTest : public WindowTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowCaseTest, EndsTheWaitAtTheProgramsOwnMainWindowOnly) {
  const WindowCase& c = GetParam();
  const bool sandboxed = std::string(c.entry).rfind("sandboxed-", 0) == 0;
  REQUIRE_INSTALLED({"Xvfb", "xvfb"}, {sandboxed ? "bwrap" : "", "bubblewrap"},
                    {c.manager, c.manager});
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
    // Without the server's record, a window counts by its _NET_WM_PID on this machine only.
    {"NoRecordPid", "", false, "quiet-named", Ends::kAtTheWindow},
    {"NoRecordOtherMachine", "", false, "quiet-elsewhere", Ends::kAtTheBound},
    {"NoRecordSandboxed", "", false, "sandboxed-named", Ends::kAtTheBound},
    {"NoRecordNoPid", "", false, "quiet-unnamed", Ends::kAtTheBound},
    // A splash screen two seconds before the main window, as GIMP and LibreOffice show one.
    {"Splash", "", true, "quiet-splash", Ends::kAtTheWindow},
    {"SplashManaged", "openbox", true, "quiet-splash", Ends::kAtTheWindow},
    // A tooltip, a splash, a dock, a menu and an input-only window, and nothing else: the
    // program is connected and has shown no main window, so it is still starting.
    {"DecoysAtTheLongerBound", "", true, "quiet-decoys", Ends::kAtTheLongerBound},
    // Deeper in the tree than a look walks: found only through the manager's client list.
    {"ListedDeep", "", true, "quiet-listed", Ends::kAtTheWindow},
    {"UnlistedDeepAtTheLongerBound", "", true, "quiet-deep", Ends::kAtTheLongerBound},
};

INSTANTIATE_TEST_SUITE_P(Windows, WindowCaseTest, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           return std::string(info.param.name);
                         });

// Every client through one relay, as ssh -X makes one: the server's record names the relay for
// each, the launcher's own connection included, so it is not believed, and a window counts by
// its _NET_WM_PID on this machine.
TEST_F(WindowTest, ThroughARelayAWindowCountsByItsPidOnThisMachine) {
  REQUIRE_INSTALLED({"Xvfb", "xvfb"}, {"socat", "socat"});
  const XDisplay display("", temp_.path().string());
  ASSERT_EQ(display.error(), "");
  const XRelay relay(display.name());
  ASSERT_EQ(relay.error(), "");
  expect_wait(relay.name(), "quiet-named", Ends::kAtTheWindow);
  expect_wait(relay.name(), "quiet-elsewhere", Ends::kAtTheBound);
}

// The Wayland compositors that name each window's process.
enum class Compositor { kSway, kKwin };

// A Wayland session of the test's own, with no X display unless `xwayland_` (sway's only):
// sway, or a KWin that grants its window management to the launcher as an installed .desktop
// file does, unless `granted_` is false. A native window counts by the process that the
// compositor read off the program's socket, as the X server's record does on X.
class WaylandTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (std::string(WAYLAND_CLIENT).empty()) {
      GTEST_SKIP() << "no Wayland client in this build (a cross build's tests run without it)";
    }
    if (compositor_ == Compositor::kSway) {
      start_sway();
    } else {
      start_kwin();
    }
  }
  void TearDown() override {
    WindowTest::TearDown();
    sway_.reset();
    kwin_.reset();
  }

  pid_t compositor_pid() const { return sway_ ? sway_->pid() : kwin_->pid(); }

  Compositor compositor_ = Compositor::kSway;
  bool xwayland_ = false;  // with an X display of Xwayland's
  bool granted_ = true;
  // KWin's grants, where not the tests' own.
  std::optional<std::vector<KwinGrant>> kwin_grants_;
  std::unique_ptr<SwaySession> sway_;
  std::unique_ptr<KwinSession> kwin_;

 private:
  void start_sway() {
    REQUIRE_INSTALLED({"sway", "sway"}, {xwayland_ ? "Xwayland" : "", "xwayland"});
    if (getuid() == 0 &&
        system("unshare --user --map-user=1000 --map-group=1000 true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "sway refuses to run as root, and no user namespace may be made here";
    }
    sway_ = std::make_unique<SwaySession>(temp_.path().string(), xwayland_);
    ASSERT_EQ(sway_->error(), "");
    runtime_.emplace("XDG_RUNTIME_DIR", sway_->runtime());
    wayland_.emplace("WAYLAND_DISPLAY", sway_->wayland_display());
    ipc_.emplace("SWAYSOCK", sway_->socket());
  }

  void start_kwin() {
    REQUIRE_INSTALLED({"kwin_wayland", "kwin-wayland"}, {"dbus-run-session", "dbus-daemon"});
    const std::string kwin = found_on_path("kwin_wayland");
    if (!kwin_grants_ && granted_) kwin_grants_ = {test_grant(LAUNCHER_BINARY)};
    kwin_ = std::make_unique<KwinSession>(temp_.path().string(), kwin,
                                          kwin_grants_.value_or(std::vector<KwinGrant>{}));
    ASSERT_EQ(kwin_->error(), "");
    runtime_.emplace("XDG_RUNTIME_DIR", kwin_->runtime());
    wayland_.emplace("WAYLAND_DISPLAY", KwinSession::kDisplay);
  }

  std::optional<ScopedEnvironmentVariable> runtime_;
  std::optional<ScopedEnvironmentVariable> wayland_;
  std::optional<ScopedEnvironmentVariable> ipc_;
};

class NativeWaylandTest : public WaylandTest, public ::testing::WithParamInterface<Compositor> {
 protected:
  NativeWaylandTest() { compositor_ = GetParam(); }
};

TEST_P(NativeWaylandTest, AWindowOfTheGroupEndsTheWait) {
  expect_wait("", "wayland-quiet", Ends::kAtTheWindow);
  expect_wait("", "wayland-window", Ends::kAtTheWindow);
}

// A splash screen of a fixed size two seconds before the main window, as LibreOffice shows one:
// sway floats it, KWin tells that it may not be resized, and the wait goes on to the main
// window.
TEST_P(NativeWaylandTest, AFixedSizeSplashDoesNotEndTheWait) {
  expect_wait("", "wayland-splash", Ends::kAtTheWindow);
}

TEST_P(NativeWaylandTest, AWindowOfAProcessOutsideTheGroupDoesNotCount) {
  expect_wait("", "wayland-outside", Ends::kAtTheBound);
}

// The compositor ends a second into the wait, after the launcher's first look: the wait goes on
// by the rules that need no window, and the run ends.
TEST_P(NativeWaylandTest, ACompositorThatEndsMidWaitLeavesTheRulesWithoutAWindow) {
  expect_wait("", "gone-" + std::to_string(compositor_pid()), Ends::kAtTheBound);
}

INSTANTIATE_TEST_SUITE_P(Compositors, NativeWaylandTest,
                         ::testing::Values(Compositor::kSway, Compositor::kKwin),
                         [](const ::testing::TestParamInfo<Compositor>& info) {
                           return std::string(info.param == Compositor::kSway ? "Sway" : "Kwin");
                         });

// A Wayland session with Xwayland, where DISPLAY and SWAYSOCK are both set: an X program's
// window counts on the X display, a native one in sway's tree.
class SwayWithXwaylandTest : public WaylandTest {
 protected:
  SwayWithXwaylandTest() { xwayland_ = true; }
};

TEST_F(SwayWithXwaylandTest, BothAnXWindowAndANativeOneEndTheWait) {
  expect_wait(sway_->x_display(), "quiet-named", Ends::kAtTheWindow);
  expect_wait(sway_->x_display(), "wayland-quiet", Ends::kAtTheWindow);
  expect_wait(sway_->x_display(), "wayland-outside", Ends::kAtTheBound);
}

// Without the grant KWin does not offer its window management: no window is seen, and the
// wait keeps to the rules without one.
class KwinWithoutGrantTest : public WaylandTest {
 protected:
  KwinWithoutGrantTest() {
    compositor_ = Compositor::kKwin;
    granted_ = false;
  }
};

TEST_F(KwinWithoutGrantTest, NoWindowIsSeen) {
  expect_wait("", "wayland-quiet", Ends::kAtTheBound);
}

// The Debian package's grant in the system's data folder and the one that the glibc tarballs'
// README has a user write in their home, each as its document gives it, for two programs.
class KwinBothGrantsTest : public WaylandTest {
 protected:
  KwinBothGrantsTest() : tarballs_(temp_.path() / "tarball" / "launcher") {
    compositor_ = Compositor::kKwin;
    fs::create_directories(tarballs_.parent_path());
    fs::copy_file(LAUNCHER_BINARY, tarballs_);
    const std::string source = LAUNCHER_SOURCE_DIR;
    std::string package = read_file(source + "/doc/launcher.desktop.in");
    replace(package, "@LAUNCHER_INSTALLED_PROGRAM@", LAUNCHER_BINARY);
    kwin_grants_ = {{"launcher.desktop", package, false},
                    readme_grant(read_file(source + "/doc/README-linux-kwin.md"))};
  }

  // The file that the README's commands write, for the tarball's program.
  KwinGrant readme_grant(const std::string& readme) const {
    const std::string written = "cat >~/.local/share/applications/";
    const std::size_t name_at = readme.find(written) + written.size();
    const std::size_t name_end = readme.find(' ', name_at);
    const std::size_t text_at = readme.find('\n', name_end) + 1;
    std::string text = readme.substr(text_at, readme.find("\nEOF\n", text_at) + 1 - text_at);
    replace(text, "$HOME/.local/bin/launcher", tarballs_.string());
    return {readme.substr(name_at, name_end - name_at), text, true};
  }

  static void replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }

  const fs::path tarballs_;  // the tarball's program, installed elsewhere
};

TEST_F(KwinBothGrantsTest, NeitherHidesTheOther) {
  expect_wait("", "wayland-quiet", Ends::kAtTheWindow);
  expect_wait("", "wayland-quiet", Ends::kAtTheWindow, Launch().program(tarballs_.string()));
}

// The launcher and what it starts in a process namespace of their own beside the host's X
// server, as a container that shares the X socket runs them: the server's numbers are the
// host's, and a window counts by its _NET_WM_PID, a number of the launcher's own namespace.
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
