#include "inet_sockets_posix.h"

#include <cstring>

#if defined(__linux__)
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "socket_dump_posix.h"

namespace {

// The kernel's TCP states, as a bit each in a dump's request.
constexpr std::uint32_t kEstablished = 1u << 1;  // also a connected UDP socket
constexpr std::uint32_t kListening = 1u << 10;

// Adds the socket that `body` (`size` bytes of one message of the dump) describes.
void parse_socket(const unsigned char* body, std::size_t size, std::vector<InetSocket>& sockets) {
  inet_diag_msg socket = {};
  if (size < sizeof socket) return;
  std::memcpy(&socket, body, sizeof socket);
  // A connection that has been closed (TIME-WAIT) is no process's any more.
  if (socket.idiag_inode == 0) return;
  InetSocket found;
  found.inode = socket.idiag_inode;
  found.port = ntohs(socket.id.idiag_dport);
  if (socket.idiag_family == AF_INET) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, socket.id.idiag_dst, sizeof bytes);
    found.destination = mapped_ipv4(bytes);
  } else if (socket.idiag_family == AF_INET6) {
    std::memcpy(found.destination.data(), socket.id.idiag_dst, found.destination.size());
  } else {
    return;
  }
  sockets.push_back(found);
}

// The destination ports that a dump asks for, both ends included.
struct Ports {
  std::uint16_t low;
  std::uint16_t high;
};

// Asks one dump: the sockets of `family` and `protocol` in `states` whose destination port is
// among `ports`, filtered by the kernel. Returns false where the dump failed.
bool dump(SocketDump& kernel, std::uint8_t family, std::uint8_t protocol, std::uint32_t states,
          Ports ports, std::vector<InetSocket>& sockets) {
  // The kernel keeps a socket where each test holds and jumps past the end where one fails: the
  // destination port at least `port`, and at most `port`.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
    nlattr filter;
    inet_diag_bc_op ops[4];
  } ask = {};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = family;
  ask.request.sdiag_protocol = protocol;
  ask.request.idiag_states = states;
  ask.filter.nla_len = sizeof ask.filter + sizeof ask.ops;
  ask.filter.nla_type = INET_DIAG_REQ_BYTECODE;
  ask.ops[0] = {INET_DIAG_BC_D_GE, 8, 20};
  ask.ops[1] = {INET_DIAG_BC_NOP, 0, ports.low};
  ask.ops[2] = {INET_DIAG_BC_D_LE, 8, 12};
  ask.ops[3] = {INET_DIAG_BC_NOP, 0, ports.high};
  static_assert(sizeof ask == NLMSG_HDRLEN + sizeof(inet_diag_req_v2) + NLA_HDRLEN + 16,
                "the request is sent as the kernel reads it, with no padding");
  return kernel.ask(&ask, sizeof ask, [&](const unsigned char* body, std::size_t size) {
    parse_socket(body, size, sockets);
  });
}

}  // namespace

bool parse_inet_sockets(const unsigned char* messages, std::size_t length,
                        std::vector<InetSocket>& sockets, bool& failed) {
  return read_dump_reply(
      messages, length,
      [&](const unsigned char* body, std::size_t size) { parse_socket(body, size, sockets); },
      failed);
}

namespace {

// The sockets of both families connected, or connecting, to `ports`.
InetSockets inet_sockets_among(Ports ports) {
  InetSockets found;
  SocketDump kernel;
  const std::uint32_t any_tcp_state = ~kListening;
  bool ok = true;
  for (const std::uint8_t family : {AF_INET, AF_INET6}) {
    ok = ok && dump(kernel, family, IPPROTO_TCP, any_tcp_state, ports, found.sockets);
    // A kernel without UDP's record still tells TCP's.
    dump(kernel, family, IPPROTO_UDP, kEstablished, ports, found.sockets);
  }
  if (!ok) return {};
  found.known = true;
  return found;
}

}  // namespace

InetSockets inet_sockets_to(std::uint16_t port) { return inet_sockets_among({port, port}); }

InetSockets inet_sockets_to_any_port() { return inet_sockets_among({1, 65535}); }

#else

InetSockets inet_sockets_to(std::uint16_t) { return {}; }

InetSockets inet_sockets_to_any_port() { return {}; }

bool parse_inet_sockets(const unsigned char*, std::size_t, std::vector<InetSocket>&, bool& failed) {
  failed = true;
  return false;
}

#endif
