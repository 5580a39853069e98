#include "window_rule.h"

std::int64_t window_owner(const WindowFacts& facts) {
  if (facts.client_process > 0 && facts.record_ours) return facts.client_process;
  // What a program says of itself is a number of its own machine, and of its own process
  // namespace: believed only where the server keeps no record of this launcher's numbers,
  // and the machine is this one.
  if (facts.named_process > 0 && facts.named_here) return facts.named_process;
  return 0;
}

bool is_main_window(const WindowFacts& facts) {
  if (!facts.viewable || facts.override_redirect || !facts.input_output) return false;
  // A splash screen comes long before the program can take what it is handed; a dialog (a
  // first-run question, a profile in use) means that it is up and waits for its user.
  switch (facts.kind) {
    case WindowKind::kUntyped:
    case WindowKind::kNormal:
    case WindowKind::kDialog:
      break;
    case WindowKind::kSplash:
    case WindowKind::kOther:
      return false;
  }
  if (facts.listed || facts.depth == 0) return true;
  // Inside a frame, only what the manager manages is a program's window; the rest are the
  // manager's own decorations.
  return facts.managed && facts.depth <= kDeepestClientDepth;
}

bool is_tray_icon(const WindowFacts& facts) {
  return facts.embeddable && facts.input_output && !facts.override_redirect;
}

bool may_hold_clients(const WindowFacts& facts) {
  return !facts.listed && facts.viewable && facts.input_output && !facts.managed &&
         facts.depth < kDeepestClientDepth;
}

bool shows_main_window(const std::vector<WindowFacts>& windows,
                       const std::function<bool(std::int64_t process)>& is_member) {
  for (const WindowFacts& facts : windows) {
    if (!is_main_window(facts) && !is_tray_icon(facts)) continue;
    const std::int64_t owner = window_owner(facts);
    if (owner > 0 && is_member(owner)) return true;
  }
  return false;
}

bool member_recorded(const ProcessRecord& record,
                     const std::function<bool(std::int64_t process)>& is_member) {
  if (!record.ours) return false;
  for (const std::int64_t process : record.processes) {
    if (process > 0 && is_member(process)) return true;
  }
  return false;
}

bool still_starting(const StartingSigns& signs) {
  if (signs.window_shown) return false;
  if (signs.recorded_connected || (signs.x_connected && signs.x_seen) ||
      (signs.wayland_connected && signs.wayland_seen)) {
    return true;
  }
  return signs.fetch_awaited && (signs.x_connected || signs.wayland_connected);
}
