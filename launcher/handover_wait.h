#ifndef LAUNCHER_HANDOVER_WAIT_H
#define LAUNCHER_HANDOVER_WAIT_H

#include <chrono>

#include "handover_rule.h"

// The hand-over wait's schedule, the same on every system: when to look at what one entry's
// request started, and how long to sleep between looks. The looks and the clock are each
// system's own (a test fakes them).
class HandoverWatch {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~HandoverWatch() = default;

  // The time now.
  virtual Clock::time_point now() = 0;

  // Whether nothing of what the request started is left.
  virtual bool ended() = 0;

  // Whether a look so far has seen a part of it show its program's main window.
  virtual bool window_shown() = 0;

  // Whether the source of that window told its kind (X, sway), rather than leaving a splash to
  // pass for a main window (KWin).
  virtual bool window_kind_told() = 0;

  // Whether the looks can see the entry taken: reached() may come true.
  virtual bool watches_reach() = 0;

  // Whether a look so far has seen a part of it take the entry itself (connect to its
  // address, open its file).
  virtual bool reached() = 0;

  // Whether the latest look saw a part of it connected to the display with no main window
  // shown yet.
  virtual bool starting() = 0;

  // Starts a look at what it is doing at `now`; `activity_counts` from when what it is doing
  // counts: the settle lead before the limit, or earlier while a window of untold kind waits
  // for the entry's taking.
  virtual void look(Clock::time_point now, bool activity_counts) = 0;

  // Whether it has settled at `now`; asked once the limit has passed, and earlier only while a
  // window of untold kind waits (never on a system whose sources all tell); may block until it
  // has, within the longest bound.
  virtual bool settled(Clock::time_point now) = 0;

  // How long its looks must find it quiet before settled() can be true; 0 where settled()
  // asks the system itself.
  virtual std::chrono::milliseconds settle_time() const = 0;

  // The latest moment at which ended() must be asked again when nothing wakes the wait.
  virtual Clock::time_point recheck_by(Clock::time_point now) = 0;

  // Sleeps until `wake`, or until something that may have changed wakes the wait sooner.
  virtual void sleep_until(Clock::time_point wake) = 0;
};

// How often the wait looks at the windows and, near and past the limit, at what the request
// started is doing: often enough to see a quiet spell of half a second.
inline constexpr std::chrono::milliseconds kLookEvery{100};

// Waits until `watch` shows the entry handed over, as handed_over decides within `bounds`.
// What it is doing counts from the watch's settle time before the limit on, so that a program
// that had settled by then costs nothing beyond the limit. The first look comes one period
// after the request: an opener that ends at once needs none.
void wait_until_handed_over(HandoverWatch& watch, const HandoverBounds& bounds);

#endif  // LAUNCHER_HANDOVER_WAIT_H
