#ifndef LAUNCHER_WAIT_PIECES_H
#define LAUNCHER_WAIT_PIECES_H

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

// The arithmetic of the launcher's bounded waits, apart from the calls that wait.

// Waits `total_ms` milliseconds through `sleep`, a call that can wait at most `longest_ms` at
// a time, calling it as few times as that allows.
template <typename Sleep>
void wait_in_pieces(std::uint64_t total_ms, std::uint64_t longest_ms, Sleep sleep) {
  while (total_ms > 0) {
    const std::uint64_t piece = std::min(total_ms, longest_ms);
    sleep(piece);
    total_ms -= piece;
  }
}

// The milliseconds from `now` to `deadline`, as a timeout for a call that takes whole
// milliseconds (poll): rounded up, so that a wait never ends before its deadline; 0 once it
// has passed; at most INT_MAX.
inline int milliseconds_until(std::chrono::steady_clock::time_point now,
                              std::chrono::steady_clock::time_point deadline) {
  if (deadline <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<long long>(left, INT_MAX));
}

#endif  // LAUNCHER_WAIT_PIECES_H
