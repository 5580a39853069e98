#ifndef LAUNCHER_WAIT_PIECES_H
#define LAUNCHER_WAIT_PIECES_H

#include <algorithm>
#include <cstdint>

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

#endif  // LAUNCHER_WAIT_PIECES_H
