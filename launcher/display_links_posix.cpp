/*
 * Tells whether a set of processes is connected to the X or Wayland display by matching socket
 * inodes. The constructor settles once, from the environment, which server sockets count. Each
 * call of of() then asks for the current sockets and compares their clients with the members'
 * inodes.
 */
#include "display_links_posix.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "inet_sockets_posix.h"
#include "local_sockets_posix.h"
#include "reach_rule.h"

namespace {

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable becomes an empty view, since a string_view can't be built from null.
  return value != nullptr ? value : "";
}

// Whether the two sorted lists share an inode.
bool share(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  for (const std::uint64_t inode : a) {
    // Only `b` needs to be sorted for the search to work.
    if (std::binary_search(b.begin(), b.end(), inode)) return true;
  }
  return false;
}

}  // namespace

DisplayConnections::DisplayConnections()
    : x_(x_display_sockets(environment("DISPLAY"))),
      wayland_(wayland_display_sockets(environment("WAYLAND_DISPLAY"),
                                       environment("XDG_RUNTIME_DIR"))) {}

DisplayLinks DisplayConnections::of(const std::vector<std::uint64_t>& member_sockets) const {
  DisplayLinks links;
  if (member_sockets.empty()) return links;
  if (!x_.local.empty() || !wayland_.local.empty()) {
    // One listing serves both displays.
    const LocalSockets local = local_sockets();
    links.x = !x_.local.empty() && share(clients_of(local.sockets, x_.local), member_sockets);
    links.wayland =
        !wayland_.local.empty() && share(clients_of(local.sockets, wayland_.local), member_sockets);
  }
  // TCP is looked at only where no local link was found and the display has a loopback port.
  if (!links.x && x_.loopback_port != 0) {
    links.x = connects_to(inet_sockets_to(x_.loopback_port).sockets, member_sockets,
                          loopback_addresses(), x_.loopback_port);
  }
  return links;
}
