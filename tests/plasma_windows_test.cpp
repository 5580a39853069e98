#include "plasma_windows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "window_rule.h"

namespace {

constexpr std::uint32_t kMember = 4100;  // a process of the entry's group

// A window as KWin tells of a program's main window once it is up: resizable, on the task
// bar, of process `process`.
PlasmaWindow main_window(std::uint32_t process) {
  PlasmaWindow window;
  window.window = 1;
  window.initial = true;
  window.process = process;
  window.resizable = true;
  return window;
}

PlasmaWindow with(PlasmaWindow window, void (*change)(PlasmaWindow&)) {
  change(window);
  return window;
}

struct PlasmaCase {
  const char* name;
  std::vector<PlasmaWindow> windows;
  bool ours;    // KWin's process numbers are the launcher's
  bool member;  // a main window of the member is seen
};

// Named in the tests' list by its name alone.
void PrintTo(const PlasmaCase& c, std::ostream* out) { *out << c.name; }

class PlasmaWindowsTest : public ::testing::TestWithParam<PlasmaCase> {};

TEST_P(PlasmaWindowsTest, AMembersWindowCountsOnceToldInFullResizableAndOnTheTaskBar) {
  const PlasmaCase& c = GetParam();
  const auto is_member = [](std::int64_t process) { return process == kMember; };
  EXPECT_EQ(shows_main_window(plasma_window_facts(c.windows, c.ours), is_member), c.member);
}

const PlasmaCase kPlasmaCases[] = {
    {"MainWindow", {main_window(kMember)}, true, true},
    {"BesideOthers", {main_window(4200), main_window(kMember)}, true, true},
    {"Stranger", {main_window(4200)}, true, false},
    {"NoWindow", {}, true, false},
    // KWin tells a window's process and state before initial_state.
    {"NotYetToldInFull",
     {with(main_window(kMember), [](PlasmaWindow& w) { w.initial = false; })},
     true,
     false},
    {"NoProcessTold", {main_window(0)}, true, false},
    // A fixed size: a splash screen, as the tests' program and many others show one.
    {"FixedSize",
     {with(main_window(kMember), [](PlasmaWindow& w) { w.resizable = false; })},
     true,
     false},
    {"OffTheTaskBar",
     {with(main_window(kMember), [](PlasmaWindow& w) { w.skip_taskbar = true; })},
     true,
     false},
    {"Minimized",
     {with(main_window(kMember), [](PlasmaWindow& w) { w.minimized = true; })},
     true,
     false},
    {"FixedSizeBesideMain",
     {with(main_window(kMember), [](PlasmaWindow& w) { w.resizable = false; }),
      main_window(kMember)},
     true,
     true},
    // KWin's numbers are of another process namespace than the launcher's.
    {"NotOurNumbers", {main_window(kMember)}, false, false},
};

INSTANTIATE_TEST_SUITE_P(Windows, PlasmaWindowsTest, ::testing::ValuesIn(kPlasmaCases),
                         [](const ::testing::TestParamInfo<PlasmaCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PlasmaWindows, TakesEachStateBitAsTheProtocolNumbersIt) {
  // The bits of org_kde_plasma_window_management's state enum, from its description.
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool minimized;
    bool resizable;
    bool skip_taskbar;
  };
  const Case cases[] = {
      {"none", 0, false, false, false},
      {"active (bit 0) alone", 1u << 0, false, false, false},
      {"minimized (bit 1) alone", 1u << 1, true, false, false},
      {"maximized (bit 2) alone", 1u << 2, false, false, false},
      {"skip taskbar (bit 12) alone", 1u << 12, false, false, true},
      {"resizable (bit 16) alone", 1u << 16, false, true, false},
      {"skip switcher (bit 20) alone", 1u << 20, false, false, false},
      {"resizable and minimized", (1u << 16) | (1u << 1), true, true, false},
  };
  for (const Case& c : cases) {
    // Each state_changed tells every flag: what an earlier one set and this one does not is off.
    PlasmaWindow window;
    apply_state(~0u, window);
    apply_state(c.flags, window);
    EXPECT_EQ(window.minimized, c.minimized) << c.name;
    EXPECT_EQ(window.resizable, c.resizable) << c.name;
    EXPECT_EQ(window.skip_taskbar, c.skip_taskbar) << c.name;
  }
}

TEST(PlasmaWindows, AWindowIsToldInFullAtOnceOnlyWhereItsVersionHasNoInitialState) {
  struct Case {
    std::uint32_t version;
    bool initial;
  };
  // initial_state came with version 4.
  const Case cases[] = {{1, true}, {3, true}, {4, false}, {13, false}, {16, false}};
  for (const Case& c : cases) {
    const PlasmaWindow window = announced_window(7, c.version);
    EXPECT_EQ(window.window, 7u) << c.version;
    EXPECT_EQ(window.initial, c.initial) << c.version;
    EXPECT_EQ(plasma_window_facts({window}, true).size(), c.initial ? 1u : 0u) << c.version;
  }
}

}  // namespace
