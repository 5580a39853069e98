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

}  // namespace
