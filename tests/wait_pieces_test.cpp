#include "wait_pieces.h"

#include <gtest/gtest.h>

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

}  // namespace
