/*
 * Turns the display names from the environment into the socket names and port to look for in the
 * kernel's records. It only works on text and opens nothing. A name that can't be used yields an
 * empty result rather than an error.
 */
#include "display_sockets.h"

namespace {

// The display number of "N" or "N.SCREEN"; -1 where it is not one.
long display_number(std::string_view text) {
  const std::string_view number = text.substr(0, text.find('.'));
  // Five digits at most keep the value within 99999, so it can't overflow.
  if (number.empty() || number.size() > 5) return -1;
  long value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

DisplaySockets x_display_sockets(std::string_view display) {
  // The last colon is the separator, as the host may hold some itself: "[::1]:10.0" gives host
  // "[::1]", number 10 and port 6010.
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view host = display.substr(0, colon);
  const long number = display_number(display.substr(colon + 1));
  if (number < 0) return {};
  DisplaySockets sockets;
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    sockets.local = {path, std::string(1, '\0') + path};
  } else if (host[0] == '/') {
    sockets.local = {std::string(host)};
  } else if (host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]") {
    // A number above 59535 would wrap in 16 bits, so the port stays 0.
    if (number <= 65535 - 6000) sockets.loopback_port = static_cast<std::uint16_t>(6000 + number);
  }
  return sockets;
}

DisplaySockets wayland_display_sockets(std::string_view display, std::string_view runtime_dir) {
  if (display.empty()) return {};
  DisplaySockets sockets;
  if (display[0] == '/') {
    sockets.local = {std::string(display)};
  } else if (!runtime_dir.empty()) {
    sockets.local = {std::string(runtime_dir) + "/" + std::string(display)};
  }
  return sockets;
}
