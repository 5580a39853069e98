#ifndef LAUNCHER_WINDOW_RULE_H
#define LAUNCHER_WINDOW_RULE_H

#include <cstdint>
#include <functional>
#include <vector>

// Which window on an X display shows that a program has started, apart from the calls that
// fetch what is known of the windows. The reasons are in doc/design.md.

// What a window says it is: the first type in its _NET_WM_WINDOW_TYPE that the launcher knows.
enum class WindowKind {
  kUntyped,  // no type the launcher knows, or none at all: an ordinary window, as EWMH takes it
  kNormal,
  kDialog,
  kSplash,
  kOther,  // a dock, desktop, toolbar, menu, utility, notification, tooltip or popup
};

// What one look fetched of one window.
struct WindowFacts {
  std::uint32_t window = 0;
  bool listed = false;    // from the window manager's client list, at a depth not known
  int depth = 0;          // else where the walk of the tree found it: 0 is a child of the root
  bool viewable = false;  // it and every window around it are mapped
  bool override_redirect = false;
  bool input_output = false;  // not an input-only window
  bool managed = false;       // a window manager manages it (WM_STATE)
  WindowKind kind = WindowKind::kUntyped;
  std::int64_t client_process = 0;  // the X server's record of the process that made it, or 0
  // The server's process numbers are this launcher's: it names the launcher's own connection
  // by the launcher's own number. Not so where the clients reach it through a relay (ssh -X)
  // or from another process namespace or machine.
  bool record_ours = true;
  std::int64_t named_process = 0;  // its _NET_WM_PID, or 0
  bool named_here = false;         // its WM_CLIENT_MACHINE names this machine
  bool embeddable = false;         // it carries _XEMBED_INFO: made to be embedded, as a tray icon
};

// How far inside frames the walk of the tree looks for a manager's clients.
constexpr int kDeepestClientDepth = 2;

// The process that made the window, as far as it is known: the X server's record where it
// has one whose numbers are this launcher's; else the _NET_WM_PID that the program set, if
// WM_CLIENT_MACHINE names this machine; else 0.
std::int64_t window_owner(const WindowFacts& facts);

// Whether the window is a program's own main window: viewable, drawn, not a popup that
// bypasses the manager, an ordinary window or a dialog, and either top-level (a child of the
// root, or in the manager's client list) or a managed client inside a frame.
bool is_main_window(const WindowFacts& facts);

// Whether the window is a tray icon's: made to be embedded (XEmbed), drawn, and no popup,
// mapped or not: an icon waits unmapped at the top for a tray to take it, and a program that
// lives in the tray shows no other window.
bool is_tray_icon(const WindowFacts& facts);

// Whether the walk of the tree looks inside the window for a manager's clients: a viewable
// window of the tree that no manager manages, above the deepest depth.
bool may_hold_clients(const WindowFacts& facts);

// Whether one of `windows` is a main window or a tray icon made by a process for which
// `is_member` holds: either shows that the program has started.
bool shows_main_window(const std::vector<WindowFacts>& windows,
                       const std::function<bool(std::int64_t process)>& is_member);

// A server's record of the processes it serves, as one look fetched it: the X server's of the
// display's local clients, the session bus's of the programs whose tray icons a tray lists.
struct ProcessRecord {
  std::vector<std::int64_t> processes;  // the process of each that has one
  bool ours = false;  // the record's numbers are this launcher's (as WindowFacts' record_ours)
};

// Whether one of the record's processes is one for which `is_member` holds; never where the
// record's numbers are not this launcher's, as they then name other processes.
bool member_recorded(const ProcessRecord& record,
                     const std::function<bool(std::int64_t process)>& is_member);

// What says whether a member of the group is still starting, at one look.
struct StartingSigns {
  bool window_shown = false;        // a member's main window or tray icon has been seen
  bool recorded_connected = false;  // the X server's record, believed, lists a member
  bool x_connected = false;  // the kernel's record: a member's socket is the X display's client
  bool x_seen = false;       // the X display's windows can be seen
  bool wayland_connected = false;  // the same for the Wayland compositor
  bool wayland_seen = false;       // the compositor's windows can be seen (sway, KWin)
  // The entry names an address with a host, and no member holds a connection to any address
  // yet (neither the host's nor a proxy's).
  bool fetch_awaited = false;
};

// Whether the group is still starting: no main window yet, and a member connected to a display
// whose windows can be seen, as the X server's record or the kernel's says; or, where they
// cannot be seen, a member connected to a display while the entry's address waits for its first
// connection, as a cold browser that sleeps before it fetches. A connection to a display whose
// windows cannot be seen would alone hold every program to the longer bound.
bool still_starting(const StartingSigns& signs);

#endif  // LAUNCHER_WINDOW_RULE_H
