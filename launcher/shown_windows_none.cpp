// Builds without X (the static builds, macOS): no window is ever seen, so the hand-over wait
// keeps to the group's end and its settling.
#include "shown_windows_posix.h"

struct ShownWindows::Looker {};

ShownWindows::ShownWindows() = default;
ShownWindows::~ShownWindows() = default;
void ShownWindows::watch(pid_t group) {
  group_ = group;
  ++watch_;
}
void ShownWindows::look() {}
bool ShownWindows::main_window_shown() const { return false; }
bool ShownWindows::main_window_kind_told() const { return false; }
bool ShownWindows::starting() const { return false; }
ShownWindows::Reachable ShownWindows::reachable() const { return {}; }
