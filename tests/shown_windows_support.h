#ifndef LAUNCHER_TESTS_SHOWN_WINDOWS_SUPPORT_H
#define LAUNCHER_TESTS_SHOWN_WINDOWS_SUPPORT_H

// What the end-to-end tests of the hand-over's look at windows share: the openers that start
// window_client (a small X program) or wayland_client (a small Wayland one), how a case's wait
// is to end, and the X display's and the Wayland sessions' fixtures.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // "wayland-splash", "wayland-connected-MS" and "wayland-outside" the same as "window",
    // "quiet-named", "quiet-splash", "connected-MS" and "outside-asleep" with native Wayland
    // windows of wayland_client's (a path ending in "/wayland-quiet" as "wayland-quiet"); that
    // of a path ending in "/wayland-document" leaves a member
    // that shows a splash that passes for a main window on KWin, opens the file a second and a
    // half later and then shows its main window; that of an address ending in
    // "/wayland-connecting-PORT" leaves a member that connects to the compositor and sleeps,
    // and one that connects to PORT on 127.0.0.1 seven seconds later and stamps "connected";
    // that of "wayland-tray" leaves qlipper, native, which lives in the tray (its settings in the
    // test's folder, and in an IPC namespace of its own: it marks its one instance in System V
    // shared memory, which one that is killed leaves behind); that of
    // "tray-listed" stamps "second" and the tray's list of items, as "tray-listed"; that of
    // "gone-PID" leaves a member that sleeps, and ends the process PID (a compositor) after a
    // second, the time of which it stamps; every other one stamps the time it started at and ends.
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
        "wayland-quiet | */wayland-quiet) " +
        wayland + " quiet" + shown + pids().string() +
        " & ;;\n"
        "wayland-splash) " +
        wayland + " splash" + shown + pids().string() +
        " & ;;\n"
        "wayland-connected-*) " +
        wayland + " connected \"${1#wayland-connected-}\"" + shown + pids().string() +
        " & ;;\n"
        "*/wayland-document) " +
        wayland + " document \"$1\"" + shown + pids().string() +
        " & ;;\n"
        "*/wayland-connecting-*) " +
        wayland + " connected 60000" + shown + pids().string() + " &\n  bash -c 'echo $$ >" +
        pids().string() + "/$$; sleep 7; exec 3<>/dev/tcp/127.0.0.1/\"$0\"; " + client + " stamp " +
        stamp("connected") +
        "; exec sleep 40' \"${1##*-}\" & ;;\n"
        "wayland-outside) setsid " +
        wayland + " quiet" + shown + pids().string() + " &\n  " + client + " asleep " +
        pids().string() +
        " & ;;\n"
        "wayland-tray) HOME=" +
        temp_.path().string() +
        " QT_QPA_PLATFORM=wayland unshare --user --map-current-user --ipc qlipper >/dev/null "
        "2>&1 &\n  : >" +
        pids().string() +
        "/$! ;;\n"
        "tray-listed) " +
        client + " stamp " + stamp("second") +
        "\n  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path "
        "/StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get "
        "org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems >" +
        stamp("tray-listed") +
        " ;;\n"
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
    bus_address_.reset();
    bus_.reset();
  }

  pid_t compositor_pid() const { return sway_ ? sway_->pid() : kwin_->pid(); }

  Compositor compositor_ = Compositor::kSway;
  bool xwayland_ = false;  // with an X display of Xwayland's
  bool tray_ = false;      // with swaybar's tray, on a session bus of the test's own (sway's only)
  bool granted_ = true;
  // KWin's grants, where not the tests' own.
  std::optional<std::vector<KwinGrant>> kwin_grants_;
  std::unique_ptr<BusDaemon> bus_;
  std::unique_ptr<SwaySession> sway_;
  std::unique_ptr<KwinSession> kwin_;

 private:
  void start_sway() {
    REQUIRE_INSTALLED({"sway", "sway"}, {xwayland_ ? "Xwayland" : "", "xwayland"});
    if (getuid() == 0 &&
        system("unshare --user --map-user=65534 --map-group=65534 true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "sway refuses to run as root, and no user namespace may be made here";
    }
    if (tray_) {
      REQUIRE_INSTALLED({"dbus-daemon", "dbus-daemon"}, {"gdbus", "libglib2.0-bin"},
                        {"swaybar", "sway"}, {"qlipper", "qlipper"});
      bus_ = std::make_unique<BusDaemon>(temp_.path().string());
      ASSERT_EQ(bus_->error(), "");
      bus_address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    }
    sway_ = std::make_unique<SwaySession>(temp_.path().string(), xwayland_, tray_);
    ASSERT_EQ(sway_->error(), "");
    if (tray_) {
      ASSERT_TRUE(eventually([this] { return bus_->owned("org.kde.StatusNotifierWatcher"); },
                             std::chrono::seconds(30)))
          << "swaybar's tray did not come on the bus";
    }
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

  std::optional<ScopedEnvironmentVariable> bus_address_;
  std::optional<ScopedEnvironmentVariable> runtime_;
  std::optional<ScopedEnvironmentVariable> wayland_;
  std::optional<ScopedEnvironmentVariable> ipc_;
};

}  // namespace

#endif  // LAUNCHER_TESTS_SHOWN_WINDOWS_SUPPORT_H
