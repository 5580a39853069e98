#ifndef LAUNCHER_RUN_H
#define LAUNCHER_RUN_H

#include <cstdint>

#include "platform.h"

// How a run ended.
enum class Outcome {
  kDone,         // the whole list was read, and every entry offered to the opener
  kMissingList,  // the list file could not be opened
  kFailed,       // reading or launching failed part-way; the rest of the list was skipped
};

// The name of the list file, resolved against the current working directory.
inline constexpr const char kListFileName[] = "websites.txt";

// How long each entry's open request may take to hand the entry over before the run goes on.
// A browser that is running takes an entry from its own client in a second or two; one that
// is closed is started by the request, which then does not end until the browser does, so the
// bound is what that first entry costs. Python's webbrowser module waits as long for a
// browser's remote call before it takes it that the call started the browser.
inline constexpr std::int32_t kHandoverLimitMilliseconds = 5000;

// How long in all a request may take when what it started is still starting at the bound
// above: a closed browser that the first entry starts. A browser that is still starting takes
// the next entry's address from its client and may drop it, so the next entry waits until the
// browser has settled. A cold Firefox took 19 to 28 s to show its first page on a machine busy
// with other programs, as at login on an ordinary laptop; 30 s covers that, and is what a
// program that never settles costs its entry.
inline constexpr std::int32_t kStartingLimitMilliseconds = 30000;

// Opens the list file through `platform`; echoes and opens each entry, waits for its hand-over
// (within the bounds above), then the delay; then writes the closing banner (unless the list
// was missing) and pauses.
Outcome run(Platform& platform);

#endif  // LAUNCHER_RUN_H
