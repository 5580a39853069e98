#ifndef LAUNCHER_TESTS_READER_CHECK_H
#define LAUNCHER_TESTS_READER_CHECK_H

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "list_reader.h"

// What a list produced, read the way the run reads it.
struct ReadResult {
  std::int32_t delay = -1;
  std::vector<std::string> entries;
  ReadStatus last = ReadStatus::kLine;
};

// Reads a whole list; stops after `limit` lines so a reader that never ends fails a test
// instead of hanging it.
inline ReadResult read_all(ByteSource& source, std::size_t limit = 1000) {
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

// Appends `code_point` to `out` in UTF-8.
inline void append_utf8(std::string& out, char32_t code_point) {
  const int extra = code_point < 0x80 ? 0 : code_point < 0x800 ? 1 : code_point < 0x10000 ? 2 : 3;
  const unsigned char lead[] = {0x00, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(lead[extra] | (code_point >> (6 * extra)));
  for (int i = extra - 1; i >= 0; --i)
    out += static_cast<char>(0x80 | ((code_point >> (6 * i)) & 0x3F));
}

// A whole file's text as the reader sees it, decoded the obvious way over the whole buffer:
// a UTF-8 mark dropped, UTF-16 after its mark turned into UTF-8, any other bytes as they are.
inline std::string decode_whole_file(const std::string& bytes) {
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  const bool little = bytes.compare(0, 2, "\xFF\xFE") == 0;
  if (!little && bytes.compare(0, 2, "\xFE\xFF") != 0) return bytes;
  std::vector<char32_t> units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const char32_t first = static_cast<unsigned char>(bytes[i]);
    const char32_t second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(little ? first | second << 8 : first << 8 | second);
  }
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
    const bool paired =
        high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (paired) {
      append_utf8(text, 0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      append_utf8(text, units[i] >= 0xD800 && units[i] <= 0xDFFF ? 0xFFFD : units[i]);
    }
  }
  if (bytes.size() % 2 == 1) append_utf8(text, 0xFFFD);
  return text;
}

// The text-mode translation of a whole file, written the obvious way over the whole buffer.
inline std::string translate_text_mode(const std::string& bytes) {
  const std::string decoded = decode_whole_file(bytes);
  const std::string text = decoded.substr(0, decoded.find('\x1a'));
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The delay as the C library computes it, clamped to what a wait can use.
inline std::int32_t reference_delay(const std::string& line) {
  const long value = std::strtol(line.c_str(), nullptr, 10);
  if (value < 0) return 0;
  return value > INT_MAX ? INT_MAX : static_cast<std::int32_t>(value);
}

// Reads `bytes` served `chunk` at a time and checks what every list must satisfy: the reader
// ends; no entry holds a line feed; the entries joined by line feeds (plus the final one, if
// the text has it) give back the text after line 1; the delay is line 1's value. Returns what
// broke, or "" when all hold.
inline std::string broken_invariant(const std::string& bytes, std::size_t chunk) {
  StringSource source(bytes, chunk);
  const ReadResult result = read_all(source, bytes.size() + 1);
  if (result.last != ReadStatus::kEnd) return "the reader did not end";

  const std::string text = translate_text_mode(bytes);
  const std::size_t line_end = text.find('\n');
  const std::string rest = line_end == std::string::npos ? "" : text.substr(line_end + 1);
  std::string joined;
  for (std::size_t i = 0; i < result.entries.size(); ++i) {
    if (result.entries[i].find('\n') != std::string::npos) return "an entry holds a line feed";
    joined += (i == 0 ? "" : "\n") + result.entries[i];
  }
  if (!rest.empty() && rest.back() == '\n') joined += '\n';
  if (joined != rest) return "the entries do not give back the text after line 1";
  if (result.delay != reference_delay(text.substr(0, line_end))) return "wrong delay";
  return "";
}

#endif  // LAUNCHER_TESTS_READER_CHECK_H
