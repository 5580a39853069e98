#include "list_reader.h"

#include <algorithm>

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr char kCtrlZ = '\x1a';
constexpr std::int64_t kMaxDelay = 2147483647;

bool is_atoi_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes that end a plain run of line text.
bool is_special(char c) { return c == '\n' || c == '\r' || c == kCtrlZ; }

}  // namespace

std::int32_t parse_delay(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_atoi_space(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  // Capping while accumulating keeps a long run of digits from overflowing.
  std::int64_t value = 0;
  for (; i < line.size() && is_digit(line[i]); ++i) {
    value = std::min(value * 10 + (line[i] - '0'), kMaxDelay + 1);
  }
  if (negative) return 0;
  return static_cast<std::int32_t>(std::min(value, kMaxDelay));
}

ListReader::ListReader(ByteSource& source) : source_(source), block_(kBlockSize) {}

ReadStatus ListReader::read_delay(std::int32_t& seconds) {
  std::string line;
  if (read_line(line) == ReadStatus::kFailed) return ReadStatus::kFailed;
  seconds = parse_delay(line);
  return ReadStatus::kLine;
}

ReadStatus ListReader::read_line(std::string& line) {
  line.clear();
  bool took_byte = false;
  while (fill()) {
    const char* begin = block_.data() + pos_;
    const char* end = block_.data() + len_;
    const char* stop = std::find_if(begin, end, is_special);
    if (!append(line, begin, stop)) break;
    took_byte = took_byte || stop != begin;
    pos_ = static_cast<std::size_t>(stop - block_.data());
    if (stop == end) continue;
    if (*stop == kCtrlZ) {
      ended_ = true;
      break;
    }
    ++pos_;
    took_byte = true;
    if (*stop == '\n') return ReadStatus::kLine;
    // A carriage return belongs to the line unless a line feed follows it, which may only
    // arrive with the next block.
    static constexpr char kReturn[] = "\r";
    if ((!fill() || block_[pos_] != '\n') && !append(line, kReturn, kReturn + 1)) break;
  }
  if (failed_) return ReadStatus::kFailed;
  return took_byte ? ReadStatus::kLine : ReadStatus::kEnd;
}

bool ListReader::append(std::string& line, const char* begin, const char* end) {
  // Checked before appending, so the line never grows past the bound.
  if (line.size() + static_cast<std::size_t>(end - begin) > kMaxLineBytes) {
    failed_ = true;
    return false;
  }
  line.append(begin, end);
  return true;
}

bool ListReader::fill() {
  if (ended_ || failed_) return false;
  if (pos_ < len_) return true;
  const std::ptrdiff_t count = source_.read(block_.data(), block_.size());
  if (count < 0) failed_ = true;
  if (count == 0) ended_ = true;
  if (count <= 0) return false;
  pos_ = 0;
  len_ = static_cast<std::size_t>(count);
  return true;
}
