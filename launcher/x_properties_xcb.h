#ifndef LAUNCHER_X_PROPERTIES_XCB_H
#define LAUNCHER_X_PROPERTIES_XCB_H

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "window_rule.h"

// What the look at X windows reads of the window properties that it asks for, apart from the
// connection that fetches them.

// The atoms that a look asks about, each by its name, listed once: X(index, name).
#define LAUNCHER_X_ATOMS(X)                                     \
  X(kPid, "_NET_WM_PID")                                        \
  X(kState, "WM_STATE")                                         \
  X(kClientList, "_NET_CLIENT_LIST")                            \
  X(kEmbedInfo, "_XEMBED_INFO")                                 \
  X(kType, "_NET_WM_WINDOW_TYPE")                               \
  X(kTypeNormal, "_NET_WM_WINDOW_TYPE_NORMAL")                  \
  X(kTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG")                  \
  X(kTypeSplash, "_NET_WM_WINDOW_TYPE_SPLASH")                  \
  /* From here on, the types that are never a program's own. */ \
  X(kTypeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP")                \
  X(kTypeDock, "_NET_WM_WINDOW_TYPE_DOCK")                      \
  X(kTypeToolbar, "_NET_WM_WINDOW_TYPE_TOOLBAR")                \
  X(kTypeMenu, "_NET_WM_WINDOW_TYPE_MENU")                      \
  X(kTypeUtility, "_NET_WM_WINDOW_TYPE_UTILITY")                \
  X(kTypeDropdownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")     \
  X(kTypePopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU")           \
  X(kTypeTooltip, "_NET_WM_WINDOW_TYPE_TOOLTIP")                \
  X(kTypeNotification, "_NET_WM_WINDOW_TYPE_NOTIFICATION")      \
  X(kTypeCombo, "_NET_WM_WINDOW_TYPE_COMBO")                    \
  X(kTypeDnd, "_NET_WM_WINDOW_TYPE_DND")

enum Atom : std::size_t {
#define LAUNCHER_ATOM_INDEX(index, name) index,
  LAUNCHER_X_ATOMS(LAUNCHER_ATOM_INDEX)
#undef LAUNCHER_ATOM_INDEX
      kAtomCount
};

// The first of the types that are never a program's own window.
constexpr std::size_t kFirstOtherType = kTypeDesktop;

// The name of each atom, by its index.
extern const char* const kAtomNames[kAtomCount];

// One property's value as the server's reply gives it: `format` bits an item (8, 16 or 32; 0
// where the window has no such property or the reply was an error) and `length` bytes at
// `data`.
struct PropertyValue {
  xcb_atom_t type = XCB_NONE;
  std::uint8_t format = 0;
  const void* data = nullptr;
  int length = 0;
};

// The windows of a list of them (_NET_CLIENT_LIST); none unless it holds 32-bit items.
std::vector<xcb_window_t> read_windows(const PropertyValue& list);

// The process that _NET_WM_PID names, or 0.
std::int64_t read_pid(const PropertyValue& pid);

// Whether WM_STATE is set: a window manager manages the window.
bool read_managed(const PropertyValue& state);

// Whether _XEMBED_INFO is set: the window is made to be embedded in another program's, as a
// tray icon is in the tray.
bool read_embeddable(const PropertyValue& embed_info);

// What _NET_WM_WINDOW_TYPE says the window is: EWMH has its manager take the first of the list
// that it knows. `atoms` are the connection's, by their index above.
WindowKind read_kind(const PropertyValue& types, const std::vector<xcb_atom_t>& atoms);

// Whether WM_CLIENT_MACHINE names `machine`, this machine's name (never when that is empty).
bool read_named_here(const PropertyValue& client_machine, const std::string& machine);

#endif  // LAUNCHER_X_PROPERTIES_XCB_H
