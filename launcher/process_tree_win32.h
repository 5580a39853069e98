#ifndef LAUNCHER_PROCESS_TREE_WIN32_H
#define LAUNCHER_PROCESS_TREE_WIN32_H

#include <windows.h>

#include "handover_rule.h"

// Waits until `process` and every process that it started, and that those started in turn,
// have ended, or until `bounds.limit` has passed; then, for those still running, until each
// has finished starting and waits for input (a console program: at once), or until
// `bounds.starting_limit` has passed in all. Processes are found by their parent's id, and one is
// followed only when it was created after that parent, so that an id the system gave again to
// an unrelated process is never followed. A process that starts another and ends within one
// look (50 ms) hides that one from the wait. Nothing is ended or signalled; `process` stays
// open.
void wait_for_process_tree(HANDLE process, const HandoverBounds& bounds);

#endif  // LAUNCHER_PROCESS_TREE_WIN32_H
