#ifndef LAUNCHER_HANDOVER_WAIT_POSIX_H
#define LAUNCHER_HANDOVER_WAIT_POSIX_H

#include <signal.h>
#include <sys/types.h>

#include "entry_reach_posix.h"
#include "handover_rule.h"
#include "shown_windows_posix.h"

// Waits until the entry whose opener leads process group `group` has been handed over, as
// handed_over decides within `bounds`: the opener and everything it started in the group
// have ended, or one of them has shown its main window on `windows`' display or taken the
// entry, or, past the
// limit, they have settled. `opener_ended` turns true once the opener itself has ended; the
// wait is woken through wake_descriptor() by whatever changes (a child's end, a finished look
// at the windows, any signal). It also ends once one of them has taken the entry, as `reach`
// sees it.
void wait_for_group(pid_t group, const volatile sig_atomic_t& opener_ended, ShownWindows& windows,
                    EntryReach& reach, const HandoverBounds& bounds);

#endif  // LAUNCHER_HANDOVER_WAIT_POSIX_H
