#include "list_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "reader_check.h"

namespace {

using namespace std::string_literals;

// The mark and Ctrl-Z are separate strings because a hexadecimal escape takes every hexadecimal
// digit that follows: "\xBF5" or "\x1aB" in one literal would be read as a single, too large
// character.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kCtrlZ = "\x1a";

// `text` as a UTF-16 file with its byte-order mark, as Notepad saves "Unicode".
std::string utf16(std::u16string_view text, bool big_endian = false) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  // Units are written as given, without checking surrogates, so the tests can build malformed
  // files. U+65E5 becomes 65 E5 in big-endian order and E5 65 in little-endian order.
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

TEST(ParseDelay, FollowsTheAtoiRulesClampedToTheSigned32BitRange) {
  struct Case {
    std::string line;
    std::int32_t seconds;
  };
  // White space and one sign may come before the digits, and the first other character ends the
  // number: "12abc" gives 12, while "+-5" has no digit after its sign and gives 0. Negative values
  // become 0. The 32-digit numbers overflow 64 bits as well, so a wider integer alone does not
  // suffice. A byte-order mark is not skipped at this level, hence 0; skipping it is the reader's
  // work.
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
  // A std::string rather than a C string, so that a list can contain NUL bytes, as the UTF-16 ones
  // do.
  std::string bytes;
  std::int32_t delay;
  std::vector<std::string> entries;
};

// Each list is also read one byte at a time, so every rule holds across block boundaries.
class ListReaderTest : public ::testing::TestWithParam<std::size_t> {};

// UTF-16 input comes out as UTF-8. The pair D83D DE00 stands for 10000 + (3D << 10) + 200 = 1F600
// in hexadecimal, hence F0 9F 98 80. An unpaired surrogate or an odd last byte becomes the
// replacement character EF BF BD instead of failing the read.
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
      {"UTF-8 mark skipped, then the delay", kBom + "5\nA", 5, {"A"}},
      {"UTF-8 mark alone", kBom, 0, {}},
      {"half a UTF-8 mark is kept", "\xEF\xBB\n\xEF\xBB\xBF", 0, {"\xEF\xBB\xBF"}},
      {"UTF-8 mark after line 1 is kept", "5\n" + kBom + "A", 5, {kBom + "A"}},
      {"UTF-16 LE, CRLF", utf16(u"5\r\nK\u00F6ln\r\nB\r\n"), 5, {"K\xC3\xB6ln", "B"}},
      {"UTF-16 BE", utf16(u"3\n\u65E5\u672C\nB", true), 3, {"\xE6\x97\xA5\xE6\x9C\xAC", "B"}},
      {"UTF-16 lone CR stays", utf16(u"1\nA\rB\nC\r"), 1, {"A\rB", "C\r"}},
      {"UTF-16 Ctrl-Z ends the file",
       utf16(u"1\nA\n\x1A"
             u"B\n"),
       1,
       {"A"}},
      {"UTF-16 surrogate pair", utf16(u"0\n\xD83D\xDE00"), 0, {"\xF0\x9F\x98\x80"}},
      {"UTF-16 edges of each UTF-8 length",
       utf16(u"0\n\u007F\n\u0080\n\u07FF\n\u0800\n\uFFFF\n\xD800\xDC00\n\xDBFF\xDFFF"),
       0,
       {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF"}},
      {"UTF-16 edges around the surrogates",
       utf16(u"0\n\uD7FF\n\uE000"),
       0,
       {"\xED\x9F\xBF", "\xEE\x80\x80"}},
      {"UTF-16 unpaired surrogates",
       utf16(u"0\n\xD800x\n\xDC00\n\xD83D"),
       0,
       {"\xEF\xBF\xBDx", "\xEF\xBF\xBD", "\xEF\xBF\xBD"}},
      {"UTF-16 odd byte at the end", utf16(u"0\nA") + "B", 0, {"A\xEF\xBF\xBD"}},
      {"UTF-16 mark alone", utf16(u""), 0, {}},
      {"UTF-16 mark then one byte", utf16(u"") + "7", 0, {}},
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
    // Ctrl-Z and an empty file are ordinary ends, not failures.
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
  // The offset is the first byte that cannot be read. "first" occupies bytes 2 to 6 and its line
  // feed is byte 7, so a failure at 8 still delivers it. At 11 the reader already has "sec", which
  // must be dropped.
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
  // Fails at the line feed of the CRLF, when the reader has seen the carriage return but cannot
  // know yet whether it belongs to the entry. Neither "A" nor "A\r" may come out.
  StringSource after_cr("2\nA\r\nB", GetParam(), 4);
  const ReadResult result = read_all(after_cr);
  EXPECT_TRUE(result.entries.empty());
  EXPECT_EQ(result.last, ReadStatus::kFailed);
}

TEST_P(ListReaderTest, KeepsReadingFailedAfterTheFirstError) {
  // Byte 3 is the line feed after A, so the delay line is complete and the first entry is not. The
  // second call must fail again rather than return the partial A or go on to B.
  StringSource source("2\nA\nB\n", GetParam(), 3);
  ListReader reader(source);
  std::int32_t delay = 0;
  std::string line = "stale";
  ASSERT_EQ(reader.read_delay(delay), ReadStatus::kLine);
  EXPECT_EQ(reader.read_line(line), ReadStatus::kFailed);
  EXPECT_EQ(reader.read_line(line), ReadStatus::kFailed);
}

TEST_P(ListReaderTest, TakesLinesUpToTheBoundAndFailsOnALongerOne) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> entries;
    ReadStatus last;
  };
  const std::string longest(kMaxLineBytes, 'x');
  const Case cases[] = {
      {"longest entry", "0\n" + longest + "\nB", {longest, "B"}, ReadStatus::kEnd},
      {"longest entry, CRLF", "0\n" + longest + "\r\nB", {longest, "B"}, ReadStatus::kEnd},
      {"one byte too long", "0\nA\n" + longest + "y\nB", {"A"}, ReadStatus::kFailed},
      {"too long by a lone CR", "0\nA\n" + longest + "\rB", {"A"}, ReadStatus::kFailed},
      {"too long at the end", "0\nA\n" + longest + "y", {"A"}, ReadStatus::kFailed},
      {"line 1 too long", std::string(kMaxLineBytes, ' ') + " 5\nA", {}, ReadStatus::kFailed},
  };
  for (const Case& c : cases) {
    StringSource source(c.bytes, GetParam());
    const ReadResult result = read_all(source);
    EXPECT_EQ(result.entries, c.entries) << c.name;
    EXPECT_EQ(result.last, c.last) << c.name;
  }
}

// Blocks of one byte separate every CR from its LF and both halves of each UTF-16 unit. Blocks of
// two bytes split surrogate pairs, and blocks of three cut units at changing places.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, ListReaderTest,
                         ::testing::Values(StringSource::kNever, 1, 2, 3),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           // Test names may hold only letters, digits and underscores, and kNever
                           // as a number would make an unhelpful one.
                           return info.param == StringSource::kNever
                                      ? std::string("Whole")
                                      : "BytesAtATime" + std::to_string(info.param);
                         });

TEST(ListReader, ReadsLinesLongerThanOneBlock) {
  // More than three blocks of 64 KiB, which make 196608 bytes, so the line has to be put together
  // from several reads.
  const std::string long_entry(200000, 'x');
  // The carriage return is byte 65536 of its line, and the line feed added below follows it, so
  // the entry must come out without it.
  const std::string crlf_at_boundary = std::string(65535, 'y') + "\r";
  StringSource source("1\n" + long_entry + "\n" + crlf_at_boundary + "\nz");
  const ReadResult result = read_all(source);
  // Stops the test on a wrong count, since the lines below index the entries.
  ASSERT_EQ(result.entries.size(), 3u);
  EXPECT_EQ(result.entries[0], long_entry);
  EXPECT_EQ(result.entries[1], std::string(65535, 'y'));
  EXPECT_EQ(result.entries[2], "z");
}

// Serves NUL bytes without end, as /dev/zero does, and counts them.
class EndlessSource : public ByteSource {
 public:
  // Fills the whole buffer each time and so never signals an end or an error; the reader has to
  // stop on its own.
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    std::memset(buffer, 0, size);
    served += size;
    return static_cast<std::ptrdiff_t>(size);
  }
  std::size_t served = 0;
};

TEST(ListReader, StopsReadingAnEndlessLine) {
  EndlessSource source;
  ListReader reader(source);
  std::int32_t delay = 0;
  EXPECT_EQ(reader.read_delay(delay), ReadStatus::kFailed);
  std::string line;
  EXPECT_EQ(reader.read_line(line), ReadStatus::kFailed);
  // The bound plus the block that crossed it, and nothing after the failure.
  EXPECT_LE(source.served, kMaxLineBytes + 64 * 1024);
}

TEST(ListReaderProperty, RandomBytesRoundTripThroughTheEntries) {
  // The seed is fixed and the generator's sequence is laid down by the standard, so every run
  // tests the same inputs and a failure can be repeated.
  std::mt19937 random(20261216);
  // With the bytes of both byte-order marks and of surrogates, so some inputs are UTF-16.
  const char alphabet[] = {'\n', '\r', '\x1a', '5',    '-',    ' ',    'a',    '\xff',
                           '\0', '9',  '\xfe', '\xef', '\xbb', '\xbf', '\xd8', '\xdc'};
  for (int round = 0; round < 5000; ++round) {
    // Lengths run from 0 to 39, so the empty file is among the inputs.
    std::string bytes(random() % 40, ' ');
    // The alphabet is an array of single characters without a terminator, so sizeof gives exactly
    // its 16 members. The NUL among them is a deliberate member.
    for (char& byte : bytes) byte = alphabet[random() % sizeof alphabet];
    // Blocks are 1 to 8 bytes long. An empty string means that every invariant held; otherwise the
    // text is shown together with the input, and the loop stops at this first failure.
    ASSERT_EQ(broken_invariant(bytes, 1 + random() % 8), "")
        << "input: " << ::testing::PrintToString(bytes);
  }
}

}  // namespace
