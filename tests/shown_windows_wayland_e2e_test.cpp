// End-to-end tests of the hand-over's look at a Wayland compositor's windows, in a sway or KWin
// of the test's own: a native window of the entry's group ends the wait as an X window does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "group_activity_posix.h"
#include "shown_windows_support.h"

namespace {

class NativeWaylandTest : public WaylandTest, public ::testing::WithParamInterface<Compositor> {
 protected:
  NativeWaylandTest() { compositor_ = GetParam(); }
};

TEST_P(NativeWaylandTest, AWindowOfTheGroupEndsTheWait) {
  expect_wait("", "wayland-quiet", Ends::kAtTheWindow);
  expect_wait("", "wayland-window", Ends::kAtTheWindow);
}

// A member connected to the compositor that sleeps past the bound before its window, as a cold
// Firefox can: the kernel shows its socket connected to the compositor's, so it is still
// starting, and the wait ends at its window.
TEST_P(NativeWaylandTest, AQuietMemberConnectedToTheCompositorIsStillStarting) {
  expect_wait("", "wayland-connected-8000", Ends::kAtTheWindow);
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

// KWin tells nothing that sets apart a splash that may be resized, as LibreOffice's: where the
// entry names a file, its window waits for the file to be opened or for the group to settle.
// A program that lives in the tray shows no window; on Wayland its icon is a status notifier item,
// which the tray lists on the session bus: qlipper (Qt's tray icon) in swaybar's tray.
class SwayTrayTest : public WaylandTest {
 protected:
  SwayTrayTest() { tray_ = true; }
};

TEST_F(SwayTrayTest, AProgramThatLivesInTheTrayHasStartedOnceTheTrayListsItsIcon) {
  write_file(work() / "websites.txt", "0\nwayland-tray\ntray-listed\n");
  const auto started = std::chrono::steady_clock::now().time_since_epoch();
  const Finished result = run_launcher();
  EXPECT_EQ(result.out,
            "Opening URL: wayland-tray\nOpening URL: tray-listed\n" + kBanner + kPrompt);
  const std::optional<nanoseconds> second = stamp_time("second");
  ASSERT_TRUE(second) << "the second entry's opener did not run";
  EXPECT_NE(read_file(stamps() / "tray-listed").find("'org.kde.StatusNotifierItem-"),
            std::string::npos)
      << "the second entry came before the tray listed qlipper's icon (qlipper native needs Qt's "
         "Wayland plug-in, qtwayland5): "
      << read_file(stamps() / "tray-listed");
  // Connected to the compositor with no window, qlipper would be still starting to the longer
  // bound; its icon comes within a second or two.
  const auto waited_ms = std::chrono::duration_cast<milliseconds>(*second - started).count();
  EXPECT_LT(waited_ms, kHandoverLimitMilliseconds + kLoadedMachineMargin.count());
}

class KwinTest : public WaylandTest {
 protected:
  KwinTest() { compositor_ = Compositor::kKwin; }

  // A file named `name` that an entry can name.
  std::string document(const std::string& name) const {
    const fs::path path = temp_.path() / "documents" / name;
    fs::create_directories(path.parent_path());
    write_file(path, "a document\n");
    return path.string();
  }
};

TEST_F(KwinTest, ASplashThatPassesForAMainWindowWaitsForTheFileToBeOpened) {
  expect_wait("", document("wayland-document"), Ends::kAtTheWindow);
}

// A viewer that read its file and closed it (the fixture's quiet program reads none) ends its
// wait once it has settled after its window, not at the bound.
TEST_F(KwinTest, AWindowWhoseProgramHoldsNoFileEndsOnceTheGroupSettles) {
  const std::string entry = document("wayland-quiet");
  write_file(work() / "websites.txt", "0\n" + entry + "\nsecond\n");
  const Finished result = run_launcher(Launch());
  eventually([this] { return stamp_time("shown").has_value(); }, std::chrono::seconds(10));
  const std::optional<nanoseconds> shown = stamp_time("shown");
  const std::optional<nanoseconds> second = stamp_time("second");
  end_clients();
  EXPECT_EQ(result.out, "Opening URL: " + entry + "\nOpening URL: second\n" + kBanner + kPrompt);
  ASSERT_TRUE(shown && second) << "a stamp is missing";
  const auto gap_ms = std::chrono::duration_cast<milliseconds>(*second - *shown).count();
  EXPECT_GE(gap_ms, GroupActivity::kQuiet.count());
  EXPECT_LT(gap_ms, GroupActivity::kQuiet.count() + 1500);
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
  // Where no window can be seen, a connection alone would hold every program to the longer
  // bound: the quiet member settles at the bound, before its window.
  write_file(work() / "websites.txt", "0\nwayland-connected-8000\nsecond\n");
  std::chrono::steady_clock::duration elapsed{};
  const Finished result = run_launcher_timed(elapsed);
  end_clients();
  EXPECT_EQ(result.out,
            "Opening URL: wayland-connected-8000\nOpening URL: second\n" + kBanner + kPrompt);
  EXPECT_GE(elapsed, std::chrono::milliseconds(kHandoverLimitMilliseconds));
  EXPECT_LT(elapsed, std::chrono::milliseconds(kHandoverLimitMilliseconds) + kLoadedMachineMargin);
}

// Where no window can be seen (as in mutter and weston too), a member connected to the
// compositor while the entry's address has had no connection yet is a browser still starting,
// as a cold one that sleeps past the bound before it fetches: the wait ends once a member
// connects, to the address's host or to a proxy on the way to it, not at the bound.
TEST_F(KwinWithoutGrantTest, AnAddressWaitsForItsFirstConnection) {
  const LoopbackPort host;
  const LoopbackPort proxy;
  ASSERT_NE(host.port(), 0);
  ASSERT_NE(proxy.port(), 0);
  const struct {
    const char* name;
    const LoopbackPort& connected_to;
  } cases[] = {{"the host", host}, {"a proxy", proxy}};
  for (const auto& c : cases) {
    const std::string entry =
        "http://127.0.0.1:" + host.text() + "/wayland-connecting-" + c.connected_to.text();
    write_file(work() / "websites.txt", "0\n" + entry + "\nsecond\n");
    const auto started = std::chrono::steady_clock::now().time_since_epoch();
    const Finished result = run_launcher();
    // A wait that ended at the bound ends before the connection that dates it.
    eventually([this] { return stamp_time("connected").has_value(); }, std::chrono::seconds(10));
    const std::optional<nanoseconds> connected = stamp_time("connected");
    const std::optional<nanoseconds> second = stamp_time("second");
    end_clients();
    EXPECT_EQ(result.out, "Opening URL: " + entry + "\nOpening URL: second\n" + kBanner + kPrompt)
        << c.name;
    ASSERT_TRUE(connected && second) << c.name << ": a stamp is missing";
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(*connected - started).count(),
              kHandoverLimitMilliseconds)
        << c.name << ": connected before the bound, which proves nothing";
    // The host's connection ends it at the next look; a proxy's once the group has settled.
    const auto gap_ms = std::chrono::duration_cast<milliseconds>(*second - *connected).count();
    EXPECT_GE(gap_ms, 0) << c.name;
    EXPECT_LT(gap_ms, 1000 + kLoadedMachineMargin.count()) << c.name;
  }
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

}  // namespace
