#ifndef LAUNCHER_LIST_READER_H
#define LAUNCHER_LIST_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "text_decoder.h"

// The longest line, in bytes without its line end, that the reader takes. No system's opener
// takes an entry anywhere near this long, and the bound keeps a file with no line feed (or
// /dev/zero) from growing one line until memory runs out.
inline constexpr std::size_t kMaxLineBytes = 1024 * 1024;

// Converts line 1 of the list the way atoi reads a number: leading white space, an optional
// sign, then digits up to the first non-digit. A negative value gives 0, a value above the
// signed 32-bit range gives 2147483647, and no digits give 0.
std::int32_t parse_delay(std::string_view line);

// What one read from the list produced.
enum class ReadStatus {
  kLine,    // a line was read (it may be empty)
  kEnd,     // the list has no more lines
  kFailed,  // a read error, or a line longer than kMaxLineBytes; nothing more is read
};

// Reads the list file's lines one at a time from a byte source, with text-mode rules that are
// the same on every platform: a carriage return directly before a line feed is dropped, any
// other carriage return stays, a Ctrl-Z byte ends the file, and no other byte is changed.
// A line feed ends a line; a final line feed does not start another one. A byte-order mark
// is skipped, and a UTF-16 file is read as its text in UTF-8 (see TextDecoder), under the
// same rules. Only the current line and a block or two of input are held in memory.
class ListReader {
 public:
  // Reads from `source`, which must outlive the reader.
  explicit ListReader(ByteSource& source);

  // Reads line 1 and stores its value in `seconds`; returns kLine, or kFailed on a read error.
  // An empty list gives kLine with 0 seconds.
  ReadStatus read_delay(std::int32_t& seconds);

  // Replaces `line` with the next line, without its line end.
  ReadStatus read_line(std::string& line);

 private:
  // Appends [begin, end) to `line`; false, and the reader failed, if that makes it too long.
  bool append(std::string& line, const char* begin, const char* end);

  // Makes at least one unread byte available; false at the end of input or on a read error.
  bool fill();

  TextDecoder source_;
  std::vector<char> block_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

#endif  // LAUNCHER_LIST_READER_H
