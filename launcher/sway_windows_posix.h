#ifndef LAUNCHER_SWAY_WINDOWS_POSIX_H
#define LAUNCHER_SWAY_WINDOWS_POSIX_H

#include <string>
#include <vector>

#include "window_rule.h"

// One connection to the IPC socket of the sway compositor that `socket` names (SWAYSOCK), and
// what sway tells of the windows on it. Every call waits at most a few seconds for an answer.
class SwayWindows {
 public:
  explicit SwayWindows(const std::string& socket);
  ~SwayWindows();
  SwayWindows(const SwayWindows&) = delete;
  SwayWindows& operator=(const SwayWindows&) = delete;

  // Whether sway still answers: a broken connection is made again at a later look.
  bool ok() const { return fd_ >= 0; }

  // The facts of the native Wayland programs' windows (sway_tree.h), asked afresh; none once
  // the connection broke.
  std::vector<WindowFacts> windows();

 private:
  bool send_request(unsigned type);
  bool read_reply(unsigned type, std::string& payload);
  void drop();

  int fd_ = -1;
  bool record_ours_ = false;  // sway's process numbers are this launcher's
};

#endif  // LAUNCHER_SWAY_WINDOWS_POSIX_H
