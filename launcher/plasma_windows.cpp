#include "plasma_windows.h"

#include "plasma-window-management-client-protocol.h"

namespace {

// The first version of the window management that has initial_state.
constexpr std::uint32_t kInitialStateSince = 4;

}  // namespace

PlasmaWindow announced_window(std::uint32_t number, std::uint32_t version) {
  PlasmaWindow window;
  window.window = number;
  window.initial = version < kInitialStateSince;
  return window;
}

void apply_state(std::uint32_t flags, PlasmaWindow& window) {
  window.minimized = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED) != 0;
  window.resizable = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_RESIZABLE) != 0;
  window.skip_taskbar = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR) != 0;
}

std::vector<WindowFacts> plasma_window_facts(const std::vector<PlasmaWindow>& windows,
                                             bool record_ours) {
  std::vector<WindowFacts> facts;
  for (const PlasmaWindow& window : windows) {
    // Before initial_state a window's state is not yet told: it may still turn out to be one
    // that does not count.
    if (!window.initial) continue;
    WindowFacts fact;
    fact.window = window.window;
    fact.listed = true;
    fact.viewable = !window.minimized;
    fact.input_output = true;
    fact.managed = true;
    // KWin says nothing of a native window's kind. A window of a fixed size, or one kept off
    // the task bar, is what a program shows before its main window (a splash screen) or
    // beside it (a notice); a main window is both resizable and on the task bar.
    fact.kind = window.resizable && !window.skip_taskbar ? WindowKind::kNormal : WindowKind::kOther;
    fact.client_process = window.process;
    fact.record_ours = record_ours;
    facts.push_back(fact);
  }
  return facts;
}
