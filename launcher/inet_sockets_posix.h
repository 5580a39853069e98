#ifndef LAUNCHER_INET_SOCKETS_POSIX_H
#define LAUNCHER_INET_SOCKETS_POSIX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reach_rule.h"

// Which of the machine's Internet sockets are connected, or connecting, to a port, from the
// kernel's own record of them (Linux's sock_diag): TCP sockets in any state but listening,
// and connected UDP sockets (QUIC).
struct InetSockets {
  bool known = false;  // the system could be asked
  std::vector<InetSocket> sockets;
};

// Asks the kernel for the sockets of this network namespace whose destination is `port`, over
// IPv4 and IPv6. Where it cannot be asked (not Linux, or no sock_diag), nothing is known.
InetSockets inet_sockets_to(std::uint16_t port);

// The same for every port: the sockets of this network namespace connected, or connecting,
// anywhere.
InetSockets inet_sockets_to_any_port();

// Adds to `sockets` those that `messages` (`length` bytes of one netlink reply to a dump that
// inet_sockets_to asks for) describes and that a process may hold (not a connection's remains
// that no descriptor holds). Returns false once the reply ends the dump, with `failed` set where
// it reports an error.
bool parse_inet_sockets(const unsigned char* messages, std::size_t length,
                        std::vector<InetSocket>& sockets, bool& failed);

#endif  // LAUNCHER_INET_SOCKETS_POSIX_H
