#ifndef LAUNCHER_PAUSE_SIGNALS_POSIX_H
#define LAUNCHER_PAUSE_SIGNALS_POSIX_H

#include <signal.h>

#include <vector>

#include "signals_posix.h"

// Every signal that the pause handles: while one of its handlers runs, or while the pause
// changes the terminal, none of the others can cut in.
sigset_t pause_signals();

// Routes every ending, stopping and continuing signal through the pause's handlers, except
// those that the launcher was started with ignored: an ending one leaves key mode and ends the
// process as it would have; a stopping one leaves key mode, stops, and marks the stop once
// continued; each wakes the waits. No SA_RESTART: an interrupted call returns to the wait's
// loop, which looks again.
void route_pause_signals(SignalRoutes& routes);

// Whether the process stopped and was continued since this was last asked.
bool stopped_and_continued();

// Every signal that the pause catches because its default action ends the process, so that
// the terminal is put back first: the catchable ones of the system, real-time ones included.
std::vector<int> ending_signals();

#endif  // LAUNCHER_PAUSE_SIGNALS_POSIX_H
