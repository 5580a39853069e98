#include "list_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace {

using namespace std::string_literals;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kCtrlZ = "\x1a";

struct ReadResult {
  std::int32_t delay = -1;
  std::vector<std::string> entries;
  ReadStatus last = ReadStatus::kLine;
};

// Reads a whole list the way the run does; stops after `limit` lines so a reader that never
// ends fails the test instead of hanging it.
ReadResult read_all(ByteSource& source, std::size_t limit = 1000) {
  ListReader reader(source);
  ReadResult result;
  result.last = reader.read_delay(result.delay);
  std::string line;
  while (result.last == ReadStatus::kLine && result.entries.size() < limit) {
    result.last = reader.read_line(line);
    if (result.last == ReadStatus::kLine) result.entries.push_back(line);
  }
  return result;
}

TEST(ParseDelay, FollowsTheAtoiRulesClampedToTheSigned32BitRange) {
  struct Case {
    std::string line;
    std::int32_t seconds;
  };
  const Case cases[] = {
      {"5", 5},
      {" 7", 7},
      {"\t\v\f\r 9", 9},
      {"+3", 3},
      {"2 words", 2},
      {"12abc", 12},
      {"-4", 0},
      {"-0", 0},
      {"letters", 0},
      {"", 0},
      {"+", 0},
      {"- 5", 0},
      {"+-5", 0},
      {kBom + "5", 0},
      {"0005", 5},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999999999999999", 2147483647},
      {"-99999999999999999999999999999999", 0},
      {"5\0"s + "7", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_delay(c.line), c.seconds) << "line 1: \"" << c.line << "\"";
  }
}

struct ListCase {
  const char* name;
  std::string bytes;
  std::int32_t delay;
  std::vector<std::string> entries;
};

// Each list is also read one byte at a time, so every rule holds across block boundaries.
class ListReaderTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ListReaderTest, AppliesTheTextModeRulesAndEndsWhereTheFileEnds) {
  const ListCase cases[] = {
      {"no final line feed", "5\nA\nB", 5, {"A", "B"}},
      {"final line feed ends the last entry", "5\nA\nB\n", 5, {"A", "B"}},
      {"blank line inside", "5\nA\n\nB", 5, {"A", "", "B"}},
      {"blank lines at the end", "5\nA\n\n\n", 5, {"A", "", ""}},
      {"surrounding white space kept", "0\n  A  \n\tB\t", 0, {"  A  ", "\tB\t"}},
      {"CRLF line ends", "3\r\nA\r\nB\r\n", 3, {"A", "B"}},
      {"lone CR stays", "3\nA\rB\nC\r", 3, {"A\rB", "C\r"}},
      {"CR CR LF keeps one CR", "3\nA\r\r\nB", 3, {"A\r", "B"}},
      {"CR before Ctrl-Z stays", "3\nA\r" + kCtrlZ + "\nB", 3, {"A\r"}},
      {"Ctrl-Z mid-line ends the file", "3\nA\nB" + kCtrlZ + "C\nD", 3, {"A", "B"}},
      {"Ctrl-Z at a line start ends the file", "3\nA\n" + kCtrlZ + "B\n", 3, {"A"}},
      {"Ctrl-Z in line 1", "4" + kCtrlZ + "\nA", 4, {}},
      {"byte-order mark is not skipped", kBom + "5\nA", 0, {"A"}},
      {"other bytes unchanged",
       "1\n\xC3\xA9\xFF\x01 \"'$(x);&|`",
       1,
       {"\xC3\xA9\xFF\x01 \"'$(x);&|`"}},
      {"NUL byte kept", "1\nA\0z"s, 1, {"A\0z"s}},
      {"delay line only", "5", 5, {}},
      {"delay line with line feed", "5\n", 5, {}},
      {"delay line with CRLF", "5\r\n", 5, {}},
      {"empty file", "", 0, {}},
      {"empty line 1", "\nA", 0, {"A"}},
      {"only a line feed after line 1", "5\n\n", 5, {""}},
  };
  for (const ListCase& c : cases) {
    StringSource source(c.bytes, GetParam());
    const ReadResult result = read_all(source);
    EXPECT_EQ(result.delay, c.delay) << c.name;
    EXPECT_EQ(result.entries, c.entries) << c.name;
    EXPECT_EQ(result.last, ReadStatus::kEnd) << c.name;
  }
}

TEST_P(ListReaderTest, AReadErrorEndsTheListAndDropsThePartialLine) {
  struct Case {
    const char* name;
    std::size_t fail_at;
    std::vector<std::string> entries;
  };
  const std::string bytes = "2\nfirst\nsecond\nthird";
  const Case cases[] = {
      {"before any byte", 0, {}},
      {"inside line 1", 1, {}},
      {"at the start of an entry", 8, {"first"}},
      {"inside an entry", 11, {"first"}},
  };
  for (const Case& c : cases) {
    StringSource source(bytes, GetParam(), c.fail_at);
    const ReadResult result = read_all(source);
    EXPECT_EQ(result.entries, c.entries) << c.name;
    EXPECT_EQ(result.last, ReadStatus::kFailed) << c.name;
  }
  StringSource after_cr("2\nA\r\nB", GetParam(), 4);
  const ReadResult result = read_all(after_cr);
  EXPECT_TRUE(result.entries.empty());
  EXPECT_EQ(result.last, ReadStatus::kFailed);
}

TEST_P(ListReaderTest, KeepsReadingFailedAfterTheFirstError) {
  StringSource source("2\nA\nB\n", GetParam(), 3);
  ListReader reader(source);
  std::int32_t delay = 0;
  std::string line = "stale";
  ASSERT_EQ(reader.read_delay(delay), ReadStatus::kLine);
  EXPECT_EQ(reader.read_line(line), ReadStatus::kFailed);
  EXPECT_EQ(reader.read_line(line), ReadStatus::kFailed);
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, ListReaderTest,
                         ::testing::Values(StringSource::kNever, 1, 2, 3));

TEST(ListReader, ReadsLinesLongerThanOneBlock) {
  const std::string long_entry(200000, 'x');
  const std::string crlf_at_boundary = std::string(65535, 'y') + "\r";
  StringSource source("1\n" + long_entry + "\n" + crlf_at_boundary + "\nz");
  const ReadResult result = read_all(source);
  ASSERT_EQ(result.entries.size(), 3u);
  EXPECT_EQ(result.entries[0], long_entry);
  EXPECT_EQ(result.entries[1], std::string(65535, 'y'));
  EXPECT_EQ(result.entries[2], "z");
}

// The text-mode translation of a whole file, written the obvious way over the whole buffer.
std::string translate_text_mode(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\x1a'));
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The delay as the C library computes it, clamped to what a wait can use.
std::int32_t reference_delay(const std::string& line) {
  const long value = std::strtol(line.c_str(), nullptr, 10);
  if (value < 0) return 0;
  return value > INT_MAX ? INT_MAX : static_cast<std::int32_t>(value);
}

TEST(ListReaderProperty, RandomBytesRoundTripThroughTheEntries) {
  std::mt19937 random(20261216);
  const char alphabet[] = {'\n', '\r', '\x1a', '5', '-', ' ', 'a', '\xff', '\0', '9'};
  for (int round = 0; round < 5000; ++round) {
    std::string bytes(random() % 40, ' ');
    for (char& byte : bytes) byte = alphabet[random() % sizeof alphabet];
    StringSource source(bytes, 1 + random() % 8);
    const ReadResult result = read_all(source, bytes.size() + 1);

    const std::string text = translate_text_mode(bytes);
    const std::size_t line_end = text.find('\n');
    const std::string rest = line_end == std::string::npos ? "" : text.substr(line_end + 1);
    std::string joined;
    for (std::size_t i = 0; i < result.entries.size(); ++i) {
      EXPECT_EQ(result.entries[i].find('\n'), std::string::npos);
      joined += (i == 0 ? "" : "\n") + result.entries[i];
    }
    if (!rest.empty() && rest.back() == '\n') joined += '\n';

    ASSERT_EQ(result.last, ReadStatus::kEnd) << "input: " << ::testing::PrintToString(bytes);
    ASSERT_EQ(joined, rest) << "input: " << ::testing::PrintToString(bytes);
    ASSERT_EQ(result.delay, reference_delay(text.substr(0, line_end)))
        << "input: " << ::testing::PrintToString(bytes);
  }
}

}  // namespace
