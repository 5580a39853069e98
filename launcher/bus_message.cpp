/*
 * Builds D-Bus method calls, and checks and decodes the replies. method_call() writes through
 * Writer with two lengths left at zero, then fills them in once the parts have been written. For
 * input, bus_message_size() tells from the fixed header how many bytes to collect,
 * read_bus_message() splits exactly that many into header fields and body, and the *_value()
 * functions decode the body. Reader does the bounds checks for all of them, and its failure
 * sticks, so a caller can read several values and check once at the end. bus_socket() is separate
 * and parses an address string.
 */
#include "bus_message.h"

#include <algorithm>

namespace {

// A header field's code.
enum Field : std::uint8_t {
  kPath = 1,
  kInterface = 2,
  kMember = 3,
  kReplySerial = 5,
  kDestination = 6,
  kSignature = 8,
};

// Writes a message's values, each at the alignment of its type from the message's start.
class Writer {
 public:
  // Rounds the length up to a multiple of `to` and pads with nul bytes: at 13 bytes, align(8)
  // gives (13 + 7) / 8 * 8 = 16.
  void align(std::size_t to) { bytes_.resize((bytes_.size() + to - 1) / to * to, '\0'); }
  void byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void number(std::uint32_t value) {
    align(4);
    for (int shift = 0; shift < 32; shift += 8) byte(static_cast<std::uint8_t>(value >> shift));
  }
  void string(const std::string& value) {
    number(static_cast<std::uint32_t>(value.size()));
    bytes_ += value;
    byte(0);
  }
  // Unlike a string's, a signature's length is a single byte with no alignment, so `value` may
  // have at most 255 characters.
  void signature(const std::string& value) {
    byte(static_cast<std::uint8_t>(value.size()));
    bytes_ += value;
    byte(0);
  }
  // A header field holding a string-like value of type `type` ("s", "o" or "g").
  void field(Field code, char type, const std::string& value) {
    align(8);
    byte(code);
    signature(std::string(1, type));
    if (type == 'g') {
      signature(value);
    } else {
      string(value);
    }
  }
  // Overwrites four bytes that are already written, without aligning or growing, so `at + 4` must
  // not pass the end.
  void put(std::size_t at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes_[at++] = static_cast<char>(static_cast<std::uint8_t>(value >> shift));
    }
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Reads a message's values in the order they were written; once one does not fit, every read
// after it fails too.
class Reader {
 public:
  // `from` is an offset into `bytes`, not a cut, so that alignment still counts from the start of
  // the message.
  Reader(std::string_view bytes, bool big_endian, std::size_t from = 0)
      : bytes_(bytes), big_endian_(big_endian), at_(from) {}

  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }
  bool at_end() const { return ok_ && at_ == bytes_.size(); }

  void align(std::size_t to) {
    const std::size_t next = (at_ + to - 1) / to * to;
    // `at_` moves only when the target lies inside the bytes. This keeps `at_` no larger than the
    // size, which the subtraction in fits() relies on to not wrap.
    if (next > bytes_.size()) ok_ = false;
    if (ok_) at_ = next;
  }
  std::uint8_t byte() {
    if (!fits(1)) return 0;
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::uint32_t number() {
    align(4);
    if (!fits(4)) return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t part = static_cast<std::uint8_t>(bytes_[at_ + i]);
      // The first byte is the highest in big-endian order (shifts 24, 16, 8, 0) and the lowest in
      // little-endian order (0, 8, 16, 24).
      value |= part << (big_endian_ ? 24 - 8 * i : 8 * i);
    }
    at_ += 4;
    return value;
  }
  // If number() fails it returns 0, but `ok_` is already false, so text() fails as well and gives
  // an empty string.
  std::string string() { return text(number()); }
  std::string signature() { return text(byte()); }
  // Steps over one value of the basic type `type`; false where it is not one.
  bool skip(char type) {
    switch (type) {
      case 'y':
        byte();
        return ok_;
      case 'n':
      case 'q':
        return step(2);
      case 'b':
      case 'i':
      case 'u':
      case 'h':
        number();
        return ok_;
      case 'x':
      case 't':
      case 'd':
        return step(8);
      case 's':
      case 'o':
        string();
        return ok_;
      case 'g':
        signature();
        return ok_;
      default:
        return false;
    }
  }

 private:
  bool fits(std::size_t size) {
    if (ok_ && size > bytes_.size() - at_) ok_ = false;
    return ok_;
  }
  // Steps over `size` bytes aligned to their size.
  bool step(std::size_t size) {
    align(size);
    if (fits(size)) at_ += size;
    return ok_;
  }
  // `length` bytes and the nul that ends them.
  std::string text(std::size_t length) {
    // The middle test catches a length that uses up all the remaining bytes and leaves no room for
    // the nul; it must precede the index, which would otherwise read past the end.
    if (!fits(length) || length == bytes_.size() - at_ || bytes_[at_ + length] != '\0') {
      ok_ = false;
      return {};
    }
    std::string value(bytes_.substr(at_, length));
    at_ += length + 1;
    return value;
  }

  std::string_view bytes_;
  bool big_endian_;
  std::size_t at_;
  bool ok_ = true;
};

// The fixed header: order, type, flags and version; the body's length; the serial; the length of
// the header fields' array.
constexpr std::size_t kFixedHeader = 16;

std::size_t padded(std::size_t size) { return (size + 7) / 8 * 8; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An address value with its %XX escapes undone; nullopt where one is broken.
std::optional<std::string> unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // Both hex digits must lie inside the value: in "a%4" the sign is at 1 and 1 + 2 reaches the
    // size 3, so the escape is broken.
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = hex_digit(value[i + 1]);
    const int low = hex_digit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::string method_call(const BusCall& call, std::uint32_t serial) {
  // One "s" for each argument, so two arguments give "ss"; with none, the signature field is left
  // out.
  std::string signature(call.arguments.size(), 's');
  Writer out;
  out.byte('l');
  out.byte(BusMessage::kCall);
  out.byte(0);    // no flags: a reply is wanted, and no service is started for it
  out.byte(1);    // the protocol's version
  out.number(0);  // the body's length, put in below
  out.number(serial);
  out.number(0);  // the header fields' length, put in below
  const std::size_t fields_from = out.bytes().size();
  out.field(kPath, 'o', call.path);
  if (!call.interface.empty()) out.field(kInterface, 's', call.interface);
  out.field(kMember, 's', call.member);
  out.field(kDestination, 's', call.destination);
  if (!signature.empty()) out.field(kSignature, 'g', signature);
  // Taken before the padding below, because the array's length doesn't count the bytes that align
  // the body.
  const std::size_t fields_length = out.bytes().size() - fields_from;
  // The body starts at a multiple of 8, so alignments counted from its own start agree with those
  // counted from the message's. That is why the body can later be read as a separate string.
  out.align(8);
  const std::size_t body_from = out.bytes().size();
  for (const std::string& argument : call.arguments) out.string(argument);
  // The fixed header holds four single bytes, then the body's length at 4, the serial at 8 and the
  // fields' length at 12.
  out.put(4, static_cast<std::uint32_t>(out.bytes().size() - body_from));
  out.put(12, static_cast<std::uint32_t>(fields_length));
  return out.bytes();
}

std::optional<std::size_t> bus_message_size(std::string_view bytes) {
  if (bytes.size() < kFixedHeader) return 0;
  if (bytes[0] != 'l' && bytes[0] != 'B') return std::nullopt;
  Reader header(bytes.substr(0, kFixedHeader), bytes[0] == 'B', 4);
  const std::size_t body = header.number();
  header.number();
  const std::size_t fields = header.number();
  // Each length is bounded before they are added, so the sum can't overflow even where size_t has
  // 32 bits.
  if (body > kLongestBusMessage || fields > kLongestBusMessage) return std::nullopt;
  // Only the header is padded: 61 bytes of fields and a body of 9 give padded(77) + 9 = 80 + 9 =
  // 89.
  const std::size_t size = padded(kFixedHeader + fields) + body;
  if (size > kLongestBusMessage) return std::nullopt;
  return size;
}

std::optional<BusMessage> read_bus_message(std::string_view bytes) {
  const std::optional<std::size_t> size = bus_message_size(bytes);
  // Demanding the exact size means the lengths read again below are known to fit in `bytes`.
  if (!size || *size == 0 || *size != bytes.size()) return std::nullopt;
  BusMessage message;
  message.big_endian = bytes[0] == 'B';
  message.type = static_cast<std::uint8_t>(bytes[1]);
  Reader fixed(bytes, message.big_endian, 4);
  const std::size_t body_length = fixed.number();
  fixed.number();
  const std::size_t fields_end = kFixedHeader + fixed.number();
  // The view stops at the end of the fields, so a broken field can't read on into the padding or
  // the body.
  Reader fields(bytes.substr(0, fields_end), message.big_endian, kFixedHeader);
  while (fields.ok() && fields.at() < fields_end) {
    fields.align(8);
    const std::uint8_t code = fields.byte();
    const std::string type = fields.signature();
    // Only single-character types get through, and skip() refuses those that aren't basic, so a
    // field holding an array or struct makes the whole message unreadable.
    if (!fields.ok() || type.size() != 1) return std::nullopt;
    // A known code with an unexpected type isn't taken; it falls through to skip() like an unknown
    // field.
    if (code == kReplySerial && type == "u") {
      message.reply_serial = fields.number();
    } else if (code == kSignature && type == "g") {
      message.signature = fields.signature();
    } else if (!fields.skip(type[0])) {
      return std::nullopt;
    }
  }
  if (!fields.at_end()) return std::nullopt;
  // Counting back from the end steps over the padding between fields and body.
  message.body = std::string(bytes.substr(bytes.size() - body_length));
  return message;
}

std::optional<std::string> string_value(const BusMessage& message) {
  if (message.signature != "s") return std::nullopt;
  Reader body(message.body, message.big_endian);
  std::string value = body.string();
  // Bytes left over after the value also count as a broken body.
  if (!body.at_end()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> number_value(const BusMessage& message) {
  if (message.signature != "u") return std::nullopt;
  Reader body(message.body, message.big_endian);
  const std::uint32_t value = body.number();
  if (!body.at_end()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> string_list_value(const BusMessage& message) {
  if (message.signature != "v") return std::nullopt;
  Reader body(message.body, message.big_endian);
  // A variant carries the signature of its content in front of it.
  if (body.signature() != "as") return std::nullopt;
  const std::size_t length = body.number();
  // The length counts bytes, not strings. Checking it against what remains keeps `end` inside the
  // body.
  if (!body.ok() || length > message.body.size() - body.at()) return std::nullopt;
  const std::size_t end = body.at() + length;
  std::vector<std::string> values;
  while (body.ok() && body.at() < end) values.push_back(body.string());
  // A last string that runs past `end` fails here, as do bytes after the array. A length of 0
  // gives an empty list, not nullopt.
  if (!body.at_end() || body.at() != end) return std::nullopt;
  return values;
}

std::optional<BusSocket> bus_socket(std::string_view address) {
  while (!address.empty()) {
    // find() gives npos where no separator is left; the minimum turns that into "up to the end",
    // here and for the commas below.
    const std::size_t end = std::min(address.find(';'), address.size());
    std::string_view one = address.substr(0, end);
    address.remove_prefix(std::min(end + 1, address.size()));
    if (one.substr(0, 5) != "unix:") continue;
    one.remove_prefix(5);
    while (!one.empty()) {
      const std::size_t comma = std::min(one.find(','), one.size());
      const std::string_view pair = one.substr(0, comma);
      one.remove_prefix(std::min(comma + 1, one.size()));
      for (const bool abstract : {false, true}) {
        const std::string_view key = abstract ? "abstract=" : "path=";
        if (pair.substr(0, key.size()) != key) continue;
        const std::optional<std::string> name = unescaped(pair.substr(key.size()));
        // A broken or empty value doesn't end the search; the next pair, then the next address, is
        // tried. For example, "tcp:host=x;unix:path=/run/a%20b" gives "/run/a b", not abstract.
        if (name && !name->empty()) return BusSocket{*name, abstract};
      }
    }
  }
  return std::nullopt;
}
