/*
 * Checks two parts of text decoding: which byte strings count as UTF-8 that goes beyond ASCII, and
 * what is kept of a UTF-16 list when its source fails partway. The first test calls the function
 * directly on a table of strings; the second reads through a StringSource and compares the whole
 * ReadResult.
 */
#include "text_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "reader_check.h"

namespace {

TEST(IsUtf8BeyondAscii, TakesOnlyValidUtf8WithACharacterOutsideAscii) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"plain ASCII", "https://example.com/?a=1&b=2", false},
      {"empty", "", false},
      {"two-byte character", "https://de.wikipedia.org/wiki/K\xC3\xB6ln", true},
      {"three-byte characters", "\xE6\x97\xA5\xE6\x9C\xAC", true},
      {"four-byte character", "\xF0\x9F\x98\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"Windows-1252 text", "K\xF6ln caf\xE9", false},
      {"lone continuation byte", "a\x80", false},
      {"truncated sequence", "K\xC3", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"encoded surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"valid then invalid", "\xC3\xB6\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_utf8_beyond_ascii(c.bytes), c.utf8) << c.name;
}

// The literal is split after the mark because a hex escape would take the 2 as one more digit, and
// its length is given because the zero bytes would otherwise end it.
TEST(TextDecoder, AReadErrorInsideUtf16EndsTheListAsAnyReadError) {
  // Mark, "2\nA\nB" in UTF-16 LE: the error falls inside B.
  const std::string bytes = std::string(
      "\xFF\xFE"
      "2\0\n\0A\0\n\0B\0",
      12);
  // B occupies offsets 10 and 11, so an error at 11 leaves it half read, and only A may be listed.
  for (const std::size_t chunk : {StringSource::kNever, std::size_t{1}, std::size_t{3}}) {
    StringSource source(bytes, chunk, 11);
    const ReadResult result = read_all(source);
    EXPECT_EQ(result.delay, 2) << chunk;
    EXPECT_EQ(result.entries, std::vector<std::string>{"A"}) << chunk;
    EXPECT_EQ(result.last, ReadStatus::kFailed) << chunk;
  }
}

}  // namespace
