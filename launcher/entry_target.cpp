#include "entry_target.h"

#include <cctype>

namespace {

struct SchemePort {
  std::string_view scheme;
  std::uint16_t port;
};

// The schemes whose programs connect to the host on a known port when none is given.
constexpr SchemePort kDefaultPorts[] = {
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21},
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scheme before the first ':' if the text starts with one (a letter, then letters, digits,
// '+', '-' or '.'); empty where it has none.
std::string_view scheme_of(std::string_view entry) {
  if (entry.empty() || !std::isalpha(static_cast<unsigned char>(entry[0]))) return {};
  for (std::size_t at = 1; at < entry.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(entry[at]);
    if (c == ':') return entry.substr(0, at);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with each %XX decoded; false where one is malformed or decodes to a NUL, which no
// path can hold.
bool percent_decoded(std::string_view text, std::string& out) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      out += text[at];
      continue;
    }
    if (at + 2 >= text.size()) return false;
    const int high = hex_value(text[at + 1]);
    const int low = hex_value(text[at + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    out += static_cast<char>(high * 16 + low);
    at += 2;
  }
  return true;
}

// The port text after a host: empty for the default, else decimal digits from 1 to 65535.
bool parse_port(std::string_view text, std::uint16_t default_port, std::uint16_t& port) {
  if (text.empty()) {
    port = default_port;
    return true;
  }
  unsigned long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  port = static_cast<std::uint16_t>(value);
  return value != 0;
}

// The address that `rest`, what follows "scheme:", names; nothing where it has no host.
EntryTarget address_of(std::string_view rest, std::uint16_t default_port) {
  if (rest.substr(0, 2) != "//") return {};
  rest.remove_prefix(2);
  // Browsers take a backslash for a slash in these schemes.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  const std::size_t user_end = authority.rfind('@');
  if (user_end != std::string_view::npos) authority.remove_prefix(user_end + 1);
  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return {};
    port = after.substr(after.empty() ? 0 : 1);
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  EntryTarget target;
  if (host.empty() || !parse_port(port, default_port, target.port)) return {};
  target.kind = EntryTarget::Kind::kAddress;
  target.host = lower(host);
  return target;
}

// The file that `rest`, what follows "file:", names on this machine; nothing for another's.
EntryTarget file_of(std::string_view rest) {
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t path_start = rest.find('/');
    if (path_start == std::string_view::npos) return {};
    const std::string machine = lower(rest.substr(0, path_start));
    if (!machine.empty() && machine != "localhost") return {};
    rest.remove_prefix(path_start);
  }
  if (rest.empty() || rest[0] != '/') return {};
  EntryTarget target;
  if (!percent_decoded(rest.substr(0, rest.find_first_of("?#")), target.path)) return {};
  target.kind = EntryTarget::Kind::kFile;
  return target;
}

}  // namespace

EntryTarget target_of(std::string_view entry) {
  if (entry.empty()) return {};
  const std::string_view scheme_text = scheme_of(entry);
  if (scheme_text.empty()) {
    EntryTarget target;
    target.kind = EntryTarget::Kind::kFile;
    target.path = std::string(entry);
    return target;
  }
  const std::string scheme = lower(scheme_text);
  const std::string_view rest = entry.substr(scheme_text.size() + 1);
  if (scheme == "file") return file_of(rest);
  for (const SchemePort& known : kDefaultPorts) {
    if (scheme == known.scheme) return address_of(rest, known.port);
  }
  return {};
}
