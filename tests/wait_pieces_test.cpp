/*
 * Checks the arithmetic behind long waits: cutting a time into pieces that one call can take, and
 * turning the time left before a deadline into a whole number of milliseconds. The waiting itself
 * is a callback, so the tests record or add up the pieces and nothing sleeps.
 */
#include "wait_pieces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

TEST(WaitInPieces, WaitsTheWholeTimeInPiecesNoLongerThanOneCallTakes) {
  struct Case {
    std::uint64_t total_ms;
    std::uint64_t longest_ms;
    std::vector<std::uint64_t> pieces;
  };
  const std::uint64_t longest_sleep = 0xFFFFFFFE;  // one below Windows' INFINITE
  // The ull suffix makes this a 64-bit product; 2147483647000 does not fit in an int.
  const std::uint64_t longest_delay_ms = 2147483647ull * 1000;
  const Case cases[] = {
      {0, longest_sleep, {}},
      {1000, longest_sleep, {1000}},
      {longest_sleep, longest_sleep, {longest_sleep}},
      {longest_sleep + 1, longest_sleep, {longest_sleep, 1}},
      {10, 4, {4, 4, 2}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> pieces;
    wait_in_pieces(c.total_ms, c.longest_ms, [&](std::uint64_t piece) { pieces.push_back(piece); });
    EXPECT_EQ(pieces, c.pieces) << c.total_ms;
  }

  // Here the pieces are summed instead of listed, since there are hundreds of them.
  std::uint64_t waited = 0;
  std::uint64_t calls = 0;
  wait_in_pieces(longest_delay_ms, longest_sleep, [&](std::uint64_t piece) {
    EXPECT_LE(piece, longest_sleep);
    waited += piece;
    ++calls;
  });
  EXPECT_EQ(waited, longest_delay_ms);
  // 2147483647 s is exactly 500 of the longest sleeps.
  EXPECT_EQ(calls, 500u);
}

TEST(MillisecondsUntil, RoundsUpSoThatNoWaitEndsBeforeItsDeadline) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    std::chrono::steady_clock::duration left;
    int timeout_ms;
  };
  // 1001 us becomes 2 ms, and a deadline already past gives 0. 3000000 s is 3000000000 ms, more
  // than an int holds, so the result stops at INT_MAX.
  const Case cases[] = {
      {milliseconds(0), 0},     {milliseconds(-5), 0},       {microseconds(1), 1},
      {microseconds(999), 1},   {milliseconds(1), 1},        {microseconds(1001), 2},
      {milliseconds(100), 100}, {seconds(3000000), INT_MAX},
  };
  const std::chrono::steady_clock::time_point now{seconds(1000)};
  for (const Case& c : cases) {
    EXPECT_EQ(milliseconds_until(now, now + c.left), c.timeout_ms)
        << std::chrono::duration_cast<microseconds>(c.left).count() << " us";
  }
}

}  // namespace
