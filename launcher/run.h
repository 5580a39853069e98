#ifndef LAUNCHER_RUN_H
#define LAUNCHER_RUN_H

#include "platform.h"

// How a run ended.
enum class Outcome {
  kDone,         // the whole list was read, and every entry offered to the opener
  kMissingList,  // the list file could not be opened
  kFailed,       // reading or launching failed part-way; the rest of the list was skipped
};

// Opens the list file through `platform`, echoes each entry, opens it and waits the delay after
// it, then writes the closing banner (unless the list was missing) and pauses.
Outcome run(Platform& platform);

#endif  // LAUNCHER_RUN_H
