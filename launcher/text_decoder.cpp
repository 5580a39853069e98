#include "text_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Takes no surrogates and nothing above 0x10FFFF; the callers see to that. U+20AC takes the third
// branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The length of the UTF-8 sequence at the start of `bytes`, or 0 if it is not a valid one.
std::size_t utf8_sequence_length(std::string_view bytes) {
  // Unsigned, because a signed char from 0x80 up would be negative and miss every range below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code_point = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // E0 80 80 has length 3 but code point 0, below 0x800, so it is refused as overlong.
  if (code_point < smallest[length] || code_point > 0x10FFFF) return 0;
  if (is_high_surrogate(code_point) || is_low_surrogate(code_point)) return 0;
  return length;
}

}  // namespace

bool is_utf8_beyond_ascii(std::string_view bytes) {
  bool beyond_ascii = false;
  while (!bytes.empty()) {
    const std::size_t length = utf8_sequence_length(bytes);
    if (length == 0) return false;
    beyond_ascii = beyond_ascii || length > 1;
    bytes.remove_prefix(length);
  }
  return beyond_ascii;
}

TextDecoder::TextDecoder(ByteSource& raw) : raw_(raw) {}

std::ptrdiff_t TextDecoder::read(char* buffer, std::size_t size) {
  if (encoding_ == Encoding::kUndecided && !decide()) return -1;
  for (;;) {
    if (served_ < decoded_.size()) {
      const std::size_t count = std::min(size, decoded_.size() - served_);
      std::memcpy(buffer, decoded_.data() + served_, count);
      served_ += count;
      return static_cast<std::ptrdiff_t>(count);
    }
    decoded_.clear();
    served_ = 0;
    // Tested only once decoded_ is used up, so what take_end() added is still served before the 0.
    if (raw_ended_) return 0;
    if (encoding_ == Encoding::kBytes) return raw_.read(buffer, size);
    // A block may decode to nothing, such as a single byte that waits in odd_byte_; the loop then
    // reads on, since a 0 here would mean the end.
    if (!decode_block()) return -1;
  }
}

bool TextDecoder::decide() {
  // A mark is at most three bytes, and a source may serve them one at a time.
  char head[3];
  std::size_t got = 0;
  while (got < sizeof head) {
    const std::ptrdiff_t count = raw_.read(head + got, sizeof head - got);
    if (count < 0) return false;
    if (count == 0) {
      raw_ended_ = true;
      break;
    }
    got += static_cast<std::size_t>(count);
  }
  const std::string_view start(head, got);
  encoding_ = Encoding::kBytes;
  if (start.substr(0, 3) == "\xEF\xBB\xBF") return true;
  if (start.substr(0, 2) == "\xFF\xFE") encoding_ = Encoding::kUtf16Little;
  if (start.substr(0, 2) == "\xFE\xFF") encoding_ = Encoding::kUtf16Big;
  if (encoding_ == Encoding::kBytes) {
    decoded_.assign(start);
    return true;
  }
  for (const char byte : start.substr(2)) decode_byte(static_cast<unsigned char>(byte));
  if (raw_ended_) decode_end();
  return true;
}

bool TextDecoder::decode_block() {
  block_.resize(kBlockSize);
  const std::ptrdiff_t count = raw_.read(block_.data(), block_.size());
  if (count < 0) return false;
  if (count == 0) {
    raw_ended_ = true;
    decode_end();
    return true;
  }
  for (std::ptrdiff_t i = 0; i < count; ++i) decode_byte(static_cast<unsigned char>(block_[i]));
  return true;
}

void TextDecoder::decode_byte(unsigned char byte) {
  if (odd_byte_ < 0) {
    odd_byte_ = byte;
    return;
  }
  const char32_t first = static_cast<char32_t>(odd_byte_);
  odd_byte_ = -1;
  decode_unit(encoding_ == Encoding::kUtf16Little ? first | (char32_t{byte} << 8)
                                                  : (first << 8) | byte);
}

void TextDecoder::decode_unit(char32_t unit) {
  if (high_surrogate_ != 0) {
    const char32_t high = high_surrogate_;
    high_surrogate_ = 0;
    if (is_low_surrogate(unit)) {
      append_utf8(decoded_, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
      return;
    }
    append_utf8(decoded_, kReplacement);
  }
  if (is_high_surrogate(unit)) {
    high_surrogate_ = unit;
    return;
  }
  append_utf8(decoded_, is_low_surrogate(unit) ? kReplacement : unit);
}

void TextDecoder::decode_end() {
  if (high_surrogate_ != 0) append_utf8(decoded_, kReplacement);
  if (odd_byte_ >= 0) append_utf8(decoded_, kReplacement);
  high_surrogate_ = 0;
  odd_byte_ = -1;
}
