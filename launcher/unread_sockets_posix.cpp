#include "unread_sockets_posix.h"

#include <algorithm>
#include <cstring>

#if defined(__linux__)
#include <errno.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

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
  for (std::size_t at = NLMSG_ALIGN(sizeof socket); at + NLA_HDRLEN <= size;) {
    nlattr attribute = {};
    std::memcpy(&attribute, body + at, sizeof attribute);
    if (attribute.nla_len < NLA_HDRLEN || attribute.nla_len > size - at) return;
    unix_diag_rqlen queues = {};
    if (attribute.nla_type == UNIX_DIAG_RQLEN && attribute.nla_len >= NLA_HDRLEN + sizeof queues) {
      std::memcpy(&queues, body + at + NLA_HDRLEN, sizeof queues);
      // What it sent stays charged to it until the peer has read it.
      if (queues.udiag_wqueue > 0) inodes.push_back(socket.udiag_ino);
    }
    at += NLA_ALIGN(attribute.nla_len);
  }
}

}  // namespace

bool parse_unread_sockets(const unsigned char* messages, std::size_t length,
                          std::vector<std::uint64_t>& inodes, bool& failed) {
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
      parse_socket(messages + at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN, inodes);
    }
    at += NLMSG_ALIGN(header.nlmsg_len);
  }
  return true;
}

UnreadSockets unread_sockets() {
  UnreadSockets found;
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return found;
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
  bool failed = send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask);
  // The kernel makes the dump's next part as each is read, so every read ends.
  unsigned char reply[32768];
  for (bool more = !failed; more;) {
    const ssize_t count = recv(fd, reply, sizeof reply, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      failed = true;
      break;
    }
    more = parse_unread_sockets(reply, static_cast<std::size_t>(count), found.inodes, failed);
  }
  close(fd);
  if (failed) return {};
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
