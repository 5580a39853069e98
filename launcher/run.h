#ifndef LAUNCHER_RUN_H
#define LAUNCHER_RUN_H

#include <chrono>
#include <cstdint>

#include "handover_rule.h"
#include "platform.h"

// How a run ended.
enum class Outcome {
  kDone,         // the whole list was read, and every entry offered to the opener
  kMissingList,  // the list file could not be opened
  kFailed,       // reading or launching failed part-way; the rest of the list was skipped
};

// The name of the list file, resolved against the current working directory.
inline constexpr const char kListFileName[] = "websites.txt";

// How long each entry's open request may take to hand the entry over before the run goes on,
// and how long in all while what the request started is still starting; doc/design.md has
// the reasons and the figures behind both.
inline constexpr std::int32_t kHandoverLimitMilliseconds = 5000;
inline constexpr std::int32_t kStartingLimitMilliseconds = 30000;
// Both, as the run hands them to every wait.
inline constexpr HandoverBounds kHandoverBounds{
    std::chrono::milliseconds(kHandoverLimitMilliseconds),
    std::chrono::milliseconds(kStartingLimitMilliseconds)};

// Opens the list file through `platform`; echoes and opens each entry, waits for its hand-over
// (within the bounds above), then the delay; then writes the closing banner (unless the list
// was missing) and pauses.
Outcome run(Platform& platform);

#endif  // LAUNCHER_RUN_H
