#ifndef LAUNCHER_TEXT_DECODER_H
#define LAUNCHER_TEXT_DECODER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"

// True when `bytes` are valid UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF) and hold at least one character outside ASCII: text that only UTF-8 reads right.
bool is_utf8_beyond_ascii(std::string_view bytes);

// Serves a list file's bytes as the list reader takes them, whatever the editor saved:
// - a file that starts with a UTF-8 byte-order mark: the bytes after the mark;
// - a file that starts with a UTF-16 mark (little- or big-endian): its text after the mark in
//   UTF-8, with U+FFFD for a surrogate without its pair and for an odd byte at the end;
// - any other file: its bytes unchanged.
class TextDecoder : public ByteSource {
 public:
  // Reads from `raw`, which must outlive the decoder.
  explicit TextDecoder(ByteSource& raw);

  std::ptrdiff_t read(char* buffer, std::size_t size) override;

 private:
  enum class Encoding { kUndecided, kBytes, kUtf16Little, kUtf16Big };

  // Reads the first bytes and picks the encoding by their mark; false on a read error.
  bool decide();

  // Decodes the next block of UTF-16 into decoded_; false on a read error.
  bool decode_block();

  // Decodes one byte of UTF-16 into decoded_.
  void decode_byte(unsigned char byte);

  // Decodes one UTF-16 code unit into decoded_.
  void decode_unit(char32_t unit);

  // Flushes what an incomplete end of the text left: U+FFFD for each half-read character.
  void decode_end();

  ByteSource& raw_;
  Encoding encoding_ = Encoding::kUndecided;
  bool raw_ended_ = false;
  std::vector<char> block_;
  std::string decoded_;  // decoded bytes not yet served, from served_ on
  std::size_t served_ = 0;
  int odd_byte_ = -1;            // the first byte of a code unit, or -1
  char32_t high_surrogate_ = 0;  // the first unit of a pair, or 0
};

#endif  // LAUNCHER_TEXT_DECODER_H
