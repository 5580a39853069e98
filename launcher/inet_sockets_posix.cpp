#include "inet_sockets_posix.h"

#include <cstring>

#if defined(__linux__)
#include <arpa/inet.h>
#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Asks one dump of `fd`: the sockets of `family` and `protocol` in `states` whose destination
// port is `port`, filtered by the kernel. Returns false where the dump failed.
bool dump(int fd, std::uint8_t family, std::uint8_t protocol, std::uint32_t states,
          std::uint16_t port, std::vector<InetSocket>& sockets) {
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
  ask.ops[1] = {INET_DIAG_BC_NOP, 0, port};
  ask.ops[2] = {INET_DIAG_BC_D_LE, 8, 12};
  ask.ops[3] = {INET_DIAG_BC_NOP, 0, port};
  static_assert(sizeof ask == NLMSG_HDRLEN + sizeof(inet_diag_req_v2) + NLA_HDRLEN + 16,
                "the request is sent as the kernel reads it, with no padding");
  if (send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) return false;
  // The kernel makes the dump's next part as each is read, so every read ends.
  unsigned char reply[32768];
  bool failed = false;
  for (bool more = true; more;) {
    const ssize_t count = recv(fd, reply, sizeof reply, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    more = parse_inet_sockets(reply, static_cast<std::size_t>(count), sockets, failed);
  }
  return !failed;
}

}  // namespace

bool parse_inet_sockets(const unsigned char* messages, std::size_t length,
                        std::vector<InetSocket>& sockets, bool& failed) {
  for (std::size_t at = 0; at + NLMSG_HDRLEN <= length;) {
    nlmsghdr header = {};
    std::memcpy(&header, messages + at, sizeof header);
    if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > length - at ||
        header.nlmsg_type == NLMSG_ERROR) {
      failed = true;
      return false;
    }
    if (header.nlmsg_type == NLMSG_DONE) return false;
    if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      parse_socket(messages + at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN, sockets);
    }
    at += NLMSG_ALIGN(header.nlmsg_len);
  }
  return true;
}

InetSockets inet_sockets_to(std::uint16_t port) {
  InetSockets found;
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return found;
  const std::uint32_t any_tcp_state = ~kListening;
  bool ok = true;
  for (const std::uint8_t family : {AF_INET, AF_INET6}) {
    ok = ok && dump(fd, family, IPPROTO_TCP, any_tcp_state, port, found.sockets);
    // A kernel without UDP's record still tells TCP's.
    dump(fd, family, IPPROTO_UDP, kEstablished, port, found.sockets);
  }
  close(fd);
  if (!ok) return {};
  found.known = true;
  return found;
}

#else

InetSockets inet_sockets_to(std::uint16_t) { return {}; }

bool parse_inet_sockets(const unsigned char*, std::size_t, std::vector<InetSocket>&, bool& failed) {
  failed = true;
  return false;
}

#endif
