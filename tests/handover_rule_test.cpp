#include "handover_rule.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;

TEST(HandoverRule, EndsAtTheGroupsEndItsWindowTheEntryTakenItsSettlingOrTheLongerBound) {
  const HandoverBounds bounds{milliseconds(5000), milliseconds(30000)};
  struct Case {
    const char* name;
    HandoverSeen seen;
    int elapsed_ms;
    bool over;
  };
  const Case cases[] = {
      {"still running, early", {}, 100, false},
      {"group ended at once", {true, false, false}, 0, true},
      {"group ended past the bound", {true, false, false}, 12000, true},
      {"a member's window before the bound", {false, true, false}, 2000, true},
      {"a member's window past the bound", {false, true, false}, 9000, true},
      {"no window, busy, just before the bound", {}, 4999, false},
      {"no window, busy, past the bound", {}, 5000, false},
      {"no window, busy, just before the longer bound", {}, 29999, false},
      {"no window, busy, at the longer bound", {}, 30000, true},
      {"settled before the bound", {false, false, true}, 4900, false},
      {"settled at the bound", {false, false, true}, 5000, true},
      {"settled past the bound", {false, false, true}, 17000, true},
      {"settled but starting, past the bound", {false, false, true, true}, 17000, false},
      {"settled but starting, at the longer bound", {false, false, true, true}, 30000, true},
      {"starting, a member's window", {false, true, true, true}, 6000, true},
      {"starting, the group ended", {true, false, false, true}, 6000, true},
      {"the entry taken, early", {false, false, false, false, true}, 300, true},
      {"the entry taken while starting and busy", {false, false, false, true, true}, 1200, true},
      // A window of untold kind (KWin's, where a splash passes for a main window) ends the wait
      // only once the entry is taken, the group has settled, or the bound has come, where the
      // entry's taking can be seen at all.
      // group_ended, window_shown, settled, starting, reached, window_untold, reach_watched
      {"untold: busy, the entry not taken",
       {false, true, false, false, false, true, true},
       800,
       false},
      {"untold: busy, just before the bound",
       {false, true, false, false, false, true, true},
       4999,
       false},
      {"untold: busy, at the bound", {false, true, false, false, false, true, true}, 5000, true},
      {"untold: the entry taken", {false, true, false, false, true, true, true}, 900, true},
      {"untold: settled: a viewer that read its file",
       {false, true, true, false, false, true, true},
       900,
       true},
      {"untold: the group ended", {true, true, false, false, false, true, true}, 900, true},
      {"untold: nothing to see taken", {false, true, false, false, false, true, false}, 300, true},
      {"a window of told kind, busy", {false, true, false, false, false, false, true}, 300, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handed_over(c.seen, milliseconds(c.elapsed_ms), bounds), c.over) << c.name;
  }
}

TEST(HandoverRule, ALongerBoundBelowTheLimitIsTheLimit) {
  // With the longer bound at 1000 ms, the wait still runs to 5000 ms even though nothing was seen.
  const HandoverBounds bounds{milliseconds(5000), milliseconds(1000)};
  EXPECT_FALSE(handed_over({}, milliseconds(4999), bounds));
  EXPECT_TRUE(handed_over({}, milliseconds(5000), bounds));
}

}  // namespace
