// The hand-over wait's schedule, driven by a scripted watch on a clock of its own: every system
// runs this loop with its own looks, so each row holds on each.
#include "handover_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = HandoverWatch::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kNever = milliseconds::max();

// The bounds that the run gives each entry, as its documents state them.
const HandoverBounds kBounds{milliseconds(5000), milliseconds(30000)};
constexpr milliseconds kSettleLead{500};
constexpr milliseconds kRecheck{50};

// What one request's processes do, each at its time after the request.
struct Script {
  milliseconds opener_ends = kNever;  // the opener itself ends, which wakes the wait
  milliseconds group_ends = kNever;   // nothing is left of them
  bool end_wakes = true;              // the group's end wakes the wait (its last was the opener)
  milliseconds window_at = kNever;    // a main window that any look from then on sees
  bool kind_told = true;              // its source tells its kind (not KWin)
  bool reach_watched = false;         // the entry's taking can be seen
  milliseconds reached_at = kNever;   // the entry taken, as the look that comes next tells
  milliseconds quiet_from = kNever;   // from then on nothing runs, comes or goes
  milliseconds connected_until{0};    // a member is connected to the display until then
  std::vector<milliseconds> wakes;    // other wake-ups that change nothing (signals)
  // How long the looks must find it quiet; with none, settled() asks the system itself, as
  // Windows' WaitForInputIdle does, and tells at once.
  milliseconds settle_time = kSettleLead;
  milliseconds first_wake_late{0};  // the first sleep ends this much late (a loaded machine)
};

// A watch that plays a script, on a clock that moves only when the wait sleeps, and records
// the looks.
class ScriptedWatch final : public HandoverWatch {
 public:
  explicit ScriptedWatch(const Script& script) : script_(script) {}

  Clock::time_point now() override { return now_; }

  bool ended() override { return since() >= script_.group_ends; }

  bool window_shown() override { return window_seen_; }

  bool window_kind_told() override { return script_.kind_told; }

  bool watches_reach() override { return script_.reach_watched; }

  bool reached() override { return reached_seen_; }

  bool starting() override { return starting_; }

  void look(Clock::time_point, bool activity_counts) override {
    ++looks_;
    starting_ = since() < script_.connected_until;
    reached_seen_ = reached_seen_ || since() >= script_.reached_at;
    if (since() >= script_.window_at) {
      window_seen_ = true;
      // A look's end wakes the wait.
      woken_by_look_ = true;
    }
    // What the members do counts from the first look where it counts in a quiet spell, as the
    // system's own record would show it.
    if (activity_counts && since() >= script_.quiet_from && quiet_since_ == kNever) {
      quiet_since_ = since();
    }
  }

  bool settled(Clock::time_point) override {
    if (script_.settle_time == milliseconds(0)) return since() >= script_.quiet_from;
    return quiet_since_ != kNever && since() - quiet_since_ >= script_.settle_time;
  }

  milliseconds settle_time() const override { return script_.settle_time; }

  Clock::time_point recheck_by(Clock::time_point now) override {
    return since() >= script_.opener_ends ? now + kRecheck : Clock::time_point::max();
  }

  void sleep_until(Clock::time_point wake) override {
    ++sleeps_;
    ASSERT_LT(sleeps_, 100000) << "the wait never ends";
    ASSERT_GT(wake, now_) << "a sleep that would not move the clock at " << since().count();
    if (woken_by_look_) {
      woken_by_look_ = false;
      return;
    }
    std::vector<milliseconds> wake_ups = script_.wakes;
    wake_ups.push_back(script_.opener_ends);
    if (script_.end_wakes) wake_ups.push_back(script_.group_ends);
    milliseconds next = std::chrono::duration_cast<milliseconds>(wake - start_);
    for (const milliseconds at : wake_ups) {
      if (at > since() && at < next) next = at;
    }
    if (sleeps_ == 1) next += script_.first_wake_late;
    now_ = start_ + next;
  }

  milliseconds since() const { return std::chrono::duration_cast<milliseconds>(now_ - start_); }
  int looks() const { return looks_; }

 private:
  Script script_;
  const Clock::time_point start_ = Clock::time_point() + std::chrono::hours(1);
  Clock::time_point now_ = start_;
  bool window_seen_ = false;
  bool reached_seen_ = false;
  bool starting_ = false;
  bool woken_by_look_ = false;
  milliseconds quiet_since_ = kNever;
  int looks_ = 0;
  int sleeps_ = 0;
};

milliseconds waited(const Script& script) {
  ScriptedWatch watch(script);
  wait_until_handed_over(watch, kBounds);
  return watch.since();
}

TEST(HandoverWait, EndsWhenTheRuleSaysAndNotALookLater) {
  struct Case {
    const char* name;
    Script script;
    milliseconds earliest;
    milliseconds latest;
  };
  Script at_once;
  at_once.opener_ends = at_once.group_ends = milliseconds(0);
  Script with_opener;
  with_opener.opener_ends = with_opener.group_ends = milliseconds(2350);
  Script member_left;
  member_left.opener_ends = milliseconds(200);
  member_left.group_ends = milliseconds(1230);
  member_left.end_wakes = false;
  Script window;
  window.opener_ends = milliseconds(150);
  window.window_at = milliseconds(700);
  Script reached;
  reached.reached_at = milliseconds(1230);
  // Quiet and connected, as a browser that fetches before its window comes.
  Script reached_starting = reached;
  reached_starting.quiet_from = milliseconds(0);
  reached_starting.connected_until = kNever;
  reached_starting.reached_at = milliseconds(7010);
  Script settled_early;
  settled_early.quiet_from = milliseconds(0);
  Script settles_late;
  settles_late.quiet_from = milliseconds(4700);
  Script comes_and_goes;
  comes_and_goes.quiet_from = milliseconds(7000);
  Script never;
  Script woken_often;
  woken_often.wakes = {milliseconds(37), milliseconds(1234), milliseconds(4999), milliseconds(5001),
                       milliseconds(29999)};
  Script late_window = woken_often;
  late_window.window_at = milliseconds(12000);
  // Quiet all along, as a browser waiting for its session bus, but connected to the display.
  Script connected = settled_early;
  connected.connected_until = kNever;
  Script connected_then_window = connected;
  connected_then_window.window_at = milliseconds(9500);
  Script disconnects = settled_early;
  disconnects.connected_until = milliseconds(8000);
  Script group_ends;
  group_ends.opener_ends = milliseconds(90);
  group_ends.group_ends = milliseconds(2350);
  // Every look 30 ms off the limit's beat: at 4,930 ms, then 5,030.
  Script off_beat = settled_early;
  off_beat.settle_time = milliseconds(0);
  off_beat.first_wake_late = milliseconds(30);
  // A window whose kind KWin does not tell, at 0.3 s, for an entry whose taking can be seen.
  Script untold;
  untold.window_at = milliseconds(300);
  untold.kind_told = false;
  untold.reach_watched = true;
  Script untold_reached = untold;
  untold_reached.reached_at = milliseconds(1230);
  Script untold_quiet = untold;
  untold_quiet.quiet_from = milliseconds(800);
  Script untold_unwatched = untold;
  untold_unwatched.reach_watched = false;
  const Case cases[] = {
      {"an opener that ends at once", at_once, milliseconds(0), milliseconds(0)},
      {"the opener ends with its group", with_opener, milliseconds(2350), milliseconds(2350)},
      {"the group ends after the opener, its end reaped", group_ends, milliseconds(2350),
       milliseconds(2350)},
      // Not the launcher's child: seen within one recheck.
      {"a member left by the opener ends unseen", member_left, milliseconds(1230),
       milliseconds(1230) + kRecheck},
      {"a window at 0.7 s", window, milliseconds(700), milliseconds(700)},
      {"a window past the limit", late_window, milliseconds(12000), milliseconds(12000)},
      // Seen at the first look after it, at 1.3 s.
      {"the entry taken at 1.23 s", reached, milliseconds(1300), milliseconds(1300)},
      {"quiet, connected, the entry taken at 7.01 s", reached_starting, milliseconds(7100),
       milliseconds(7100)},
      {"settled before the limit: ends at it", settled_early, milliseconds(5000),
       milliseconds(5000)},
      {"settles at 5.2 s", settles_late, milliseconds(5200), milliseconds(5200)},
      {"members come and go until 7 s", comes_and_goes, milliseconds(7500), milliseconds(7500)},
      {"never settles: the longest bound", never, milliseconds(30000), milliseconds(30000)},
      {"quiet but connected: the longest bound", connected, milliseconds(30000),
       milliseconds(30000)},
      {"quiet, connected, a window at 9.5 s", connected_then_window, milliseconds(9500),
       milliseconds(9500)},
      // Settled long before: seen at the first look that finds no connection.
      {"quiet, connected until 8 s", disconnects, milliseconds(8000),
       milliseconds(8000) + kLookEvery},
      {"wake-ups that change nothing", woken_often, milliseconds(30000), milliseconds(30000)},
      {"settled with no settle time, looks off the beat: at the limit itself", off_beat,
       milliseconds(5000), milliseconds(5000)},
      {"an untold window, busy, never taken: the limit", untold, milliseconds(5000),
       milliseconds(5000)},
      {"an untold window, the entry taken at 1.23 s", untold_reached, milliseconds(1300),
       milliseconds(1300)},
      // Its activity counts from the look after the window's, quiet from the one at 0.8 s.
      {"an untold window, quiet from 0.8 s", untold_quiet, milliseconds(1300), milliseconds(1300)},
      {"an untold window, nothing to see taken", untold_unwatched, milliseconds(300),
       milliseconds(300)},
  };
  for (const Case& c : cases) {
    const milliseconds took = waited(c.script);
    EXPECT_GE(took.count(), c.earliest.count()) << c.name;
    EXPECT_LE(took.count(), c.latest.count()) << c.name;
  }
}

TEST(HandoverWait, AnOpenerThatEndsAtOnceIsNeverLookedAt) {
  for (const milliseconds end : {milliseconds(0), milliseconds(60), milliseconds(99)}) {
    Script script;
    script.opener_ends = end;
    script.group_ends = end;
    ScriptedWatch watch(script);
    wait_until_handed_over(watch, kBounds);
    EXPECT_EQ(watch.since(), end);
    EXPECT_EQ(watch.looks(), 0) << end.count();
  }
}

TEST(HandoverWait, LooksEveryPeriodWhileTheGroupRuns) {
  // Ten looks in the first second: often enough to see a half-second quiet spell.
  Script script;
  script.group_ends = milliseconds(1050);
  ScriptedWatch watch(script);
  wait_until_handed_over(watch, kBounds);
  EXPECT_EQ(watch.since(), milliseconds(1050));
  EXPECT_EQ(watch.looks(), 10);
}

}  // namespace
