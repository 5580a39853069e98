#ifndef LAUNCHER_PLASMA_WINDOWS_H
#define LAUNCHER_PLASMA_WINDOWS_H

#include <cstdint>
#include <vector>

#include "window_rule.h"

// What KWin's window management (org_kde_plasma_window_management, KDE's plasma-wayland-
// protocols) tells of the windows, apart from the Wayland connection that brings it.

// What KWin has told of one window so far.
struct PlasmaWindow {
  std::uint32_t window = 0;   // the launcher's own number for it
  bool initial = false;       // initial_state came: KWin has told all it knew at the start
  std::uint32_t process = 0;  // pid_changed: the process KWin's record names, or 0
  bool minimized = false;     // of state_changed's flags
  bool resizable = false;
  bool skip_taskbar = false;
};

// A window that KWin announced at window management version `version`, numbered `number`:
// where that version has no initial_state, all it tells comes at once, so the window counts
// as told in full.
PlasmaWindow announced_window(std::uint32_t number, std::uint32_t version);

// Takes `flags`, the state bits of state_changed as the protocol numbers them, into `window`.
void apply_state(std::uint32_t flags, PlasmaWindow& window);

// The facts of the windows that KWin has told all of (initial_state), as the X source gives
// them, so that window_rule.h decides for both: each a top-level window (KWin lists no popups),
// viewable unless minimized, an ordinary one where its user may resize it and the task bar
// shows it, and of no kind that counts otherwise (a splash screen, a fixed-size notice), its
// process the one that KWin's record names. `record_ours` is whether KWin's process numbers
// are this launcher's.
std::vector<WindowFacts> plasma_window_facts(const std::vector<PlasmaWindow>& windows,
                                             bool record_ours);

#endif  // LAUNCHER_PLASMA_WINDOWS_H
