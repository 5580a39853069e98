#ifndef LAUNCHER_TESTS_CLIENT_SUPPORT_H
#define LAUNCHER_TESTS_CLIENT_SUPPORT_H

// What the window tests' programs (window_client, wayland_client) share: their life, the stamps
// they write and the process ids they leave, and how they keep busy.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kLife{40};

// Writes `at`, the monotonic clock's time in nanoseconds, to the file at `path`, whole.
inline void write_time(const std::string& path, Clock::time_point at) {
  const std::string text = std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
  std::FILE* file = std::fopen((path + ".tmp").c_str(), "wb");
  if (file == nullptr) return;
  std::fputs(text.c_str(), file);
  std::fclose(file);
  std::rename((path + ".tmp").c_str(), path.c_str());
}

inline void write_now(const std::string& path) { write_time(path, Clock::now()); }

inline void leave_pid(const std::string& folder) {
  if (folder == "-") return;
  std::FILE* file = std::fopen((folder + "/" + std::to_string(getpid())).c_str(), "wb");
  if (file != nullptr) std::fclose(file);
}

inline void spin_until(Clock::time_point until) {
  while (Clock::now() < until) {
  }
}

// 20 ms of CPU time every 100 ms until `until`: never settled.
inline void stay_busy(Clock::time_point until) {
  while (Clock::now() < until) {
    spin_until(Clock::now() + std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
}

}  // namespace

#endif  // LAUNCHER_TESTS_CLIENT_SUPPORT_H
