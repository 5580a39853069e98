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

// The text-mode translation of a whole file, written the obvious way over the whole buffer.
inline std::string translate_text_mode(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1a'));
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
