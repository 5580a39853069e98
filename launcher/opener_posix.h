#ifndef LAUNCHER_OPENER_POSIX_H
#define LAUNCHER_OPENER_POSIX_H

#include <sys/types.h>

#include <memory>
#include <string>

#include "entry_reach_posix.h"
#include "handover_rule.h"
#include "shown_windows_posix.h"
#include "signals_posix.h"

// The desktop's opener (xdg-open, or open on macOS), started for one entry at a time, and the
// wait until it has handed the entry over, on POSIX systems.
class Openers {
 public:
  // For the object's life, reaps every opener and whatever openers leave behind the moment
  // each ends, so that none is left a zombie, even during the pause.
  Openers();
  ~Openers();
  Openers(const Openers&) = delete;
  Openers& operator=(const Openers&) = delete;

  // Starts the opener with `entry` as its one argument, in a session of its own, with
  // descriptors 0 to 2 on /dev/null only and every signal at its default. Returns false if it
  // could not be started.
  bool start(const std::string& entry);

  // Waits until the last opener started and everything it started in its process group have
  // ended, or one of them has shown its main window or taken the entry, for at most
  // `bounds.limit`; past that,
  // while what is left is still starting, for at most `bounds.starting_limit` in all.
  void wait_for_last(const HandoverBounds& bounds);

 private:
  bool reaper_ = false;  // the launcher was made the reaper of orphans here, and undoes it
  SignalRoutes routes_;
  ShownWindows windows_;               // after routes_: its looks wake the waits through their pipe
  std::unique_ptr<EntryReach> reach_;  // what the last opener's entry is, for its wait
};

#endif  // LAUNCHER_OPENER_POSIX_H
