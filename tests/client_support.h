#ifndef LAUNCHER_TESTS_CLIENT_SUPPORT_H
#define LAUNCHER_TESTS_CLIENT_SUPPORT_H

// What the window tests' programs (window_client, wayland_client) share: their life, the stamps
// they write and the process ids they leave, and how they keep busy.

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kLife{40};

inline void write_now(const std::string& path) {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::string text =
      std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::FILE* file = std::fopen((path + ".tmp").c_str(), "wb");
  if (file == nullptr) return;
  std::fputs(text.c_str(), file);
  std::fclose(file);
  std::rename((path + ".tmp").c_str(), path.c_str());
}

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
