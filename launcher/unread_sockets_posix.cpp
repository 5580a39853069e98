#include "unread_sockets_posix.h"

#include <algorithm>
#include <cstring>

#if defined(__linux__)
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>

#include "socket_dump_posix.h"

namespace {

// How the kernel states a listening socket (TCP_LISTEN): its queues count connections, not
// data, and a server waits for no answer.
constexpr unsigned char kListening = 10;

// Adds the socket that `body` (`size` bytes of one message of the dump) describes to `inodes`
// if it is not listening and its peer has not read all that it sent.
void parse_socket(const unsigned char* body, std::size_t size, std::vector<std::uint64_t>& inodes) {
  unix_diag_msg socket = {};
  if (size < sizeof socket) return;
  std::memcpy(&socket, body, sizeof socket);
  if (socket.udiag_state == kListening) return;
  read_attributes(body, sizeof socket, size,
                  [&](std::uint16_t type, const unsigned char* value, std::size_t value_size) {
                    unix_diag_rqlen queues = {};
                    if (type != UNIX_DIAG_RQLEN || value_size < sizeof queues) return;
                    std::memcpy(&queues, value, sizeof queues);
                    // What it sent stays charged to it until the peer has read it.
                    if (queues.udiag_wqueue > 0) inodes.push_back(socket.udiag_ino);
                  });
}

}  // namespace

bool parse_unread_sockets(const unsigned char* messages, std::size_t length,
                          std::vector<std::uint64_t>& inodes, bool& failed) {
  return read_dump_reply(
      messages, length,
      [&](const unsigned char* body, std::size_t size) { parse_socket(body, size, inodes); },
      failed);
}

UnreadSockets unread_sockets() {
  UnreadSockets found;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask = {};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  ask.request.udiag_states = ~0u;
  ask.request.udiag_show = UDIAG_SHOW_RQLEN;
  SocketDump kernel;
  const bool ok = kernel.ask(&ask, sizeof ask, [&](const unsigned char* body, std::size_t size) {
    parse_socket(body, size, found.inodes);
  });
  if (!ok) return {};
  std::sort(found.inodes.begin(), found.inodes.end());
  found.known = true;
  return found;
}

#else

UnreadSockets unread_sockets() { return {}; }

bool parse_unread_sockets(const unsigned char*, std::size_t, std::vector<std::uint64_t>&,
                          bool& failed) {
  failed = true;
  return false;
}

#endif
