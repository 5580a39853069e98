#ifndef LAUNCHER_SWAY_TREE_H
#define LAUNCHER_SWAY_TREE_H

#include <string>
#include <vector>

#include "window_rule.h"

// What sway's answer to GET_TREE (sway-ipc(7)) tells of the programs' windows, apart from
// the socket that brings it.

// The facts of the windows that native Wayland programs have mapped, as the X source gives
// them, so that window_rule.h decides for both: each of `tree`'s views of the xdg-shell, a
// top-level window of a program's own (sway lists no popups), an ordinary one where sway
// tiles it and of no kind that counts where it floats (a dialog or a splash screen), its
// process the one that sway read off the client's socket. sway's views of X programs are left to
// the look at the X display, which knows their kind and asks the X server who made them.
// `record_ours` is whether sway's process numbers are this launcher's. A reply that is cut short or
// is not JSON gives no window; fields of other types than sway's are passed over.
std::vector<WindowFacts> sway_windows(const std::string& tree, bool record_ours);

#endif  // LAUNCHER_SWAY_TREE_H
