#ifndef LAUNCHER_HANDOVER_RULE_H
#define LAUNCHER_HANDOVER_RULE_H

#include <algorithm>
#include <chrono>

// When the wait for one entry's hand-over is over, apart from the calls that look. The reasons
// for each part are in doc/design.md.

// What the wait has seen, at one moment, of what the entry's request started.
struct HandoverSeen {
  bool group_ended = false;   // nothing of it is left: the entry has been handed over
  bool window_shown = false;  // a part of it has shown a top-level window: it has started
  bool settled = false;   // it has been quiet for a while after starting (on Windows: it waits for
                          // input, as WaitForInputIdle tells)
  bool starting = false;  // a part of it is connected to the display and has shown no main
                          // window yet: a program still starting, quiet or not
  bool reached = false;   // a part of it has taken the entry itself: connected to the address
                          // that it names, or opened its file
  bool window_untold = false;  // the window shown is one whose kind its source does not tell
                               // (KWin's): a splash may pass for a main window there
  bool reach_watched = false;  // the looks can see the entry taken: it names an address's host
                               // or a file that is there
};

// How long the wait may take: `limit` for the hand-over itself, `starting_limit` in all while
// what the request started is still starting.
struct HandoverBounds {
  std::chrono::milliseconds limit;
  std::chrono::milliseconds starting_limit;

  // The longest the wait may take: a longer bound below the limit is the limit.
  std::chrono::milliseconds longest() const { return std::max(limit, starting_limit); }
};

// Whether the wait is over `elapsed` after the request: once the request's group has ended,
// shown a window or taken the entry, whatever the time, but for a window of untold kind where
// the entry's taking can be seen, which waits for that, for the group to settle or for the
// limit; past the limit, once it has settled and is not starting; at the longer bound, in any
// case.
inline bool handed_over(const HandoverSeen& seen, std::chrono::milliseconds elapsed,
                        const HandoverBounds& bounds) {
  if (seen.group_ended || seen.reached) return true;
  if (elapsed >= bounds.longest()) return true;
  if (seen.window_shown) {
    // A splash that passes for a main window comes before the program takes its entry, and a
    // program still loading it is busy; a viewer that read its file and closed it goes quiet.
    return !(seen.window_untold && seen.reach_watched) || seen.settled || elapsed >= bounds.limit;
  }
  // A program that waits for an answer while it starts (a session bus that is slow to reply)
  // is as quiet as one that has started: its connection to the display, with no main window
  // yet, tells them apart.
  return elapsed >= bounds.limit && seen.settled && !seen.starting;
}

#endif  // LAUNCHER_HANDOVER_RULE_H
