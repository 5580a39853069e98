#include "local_sockets_posix.h"

#include <algorithm>
#include <cstring>

std::vector<std::uint64_t> clients_of(const std::vector<LocalSocket>& sockets,
                                      const std::vector<std::string>& names) {
  std::vector<std::uint64_t> servers;
  for (const LocalSocket& socket : sockets) {
    if (std::find(names.begin(), names.end(), socket.name) != names.end()) {
      servers.push_back(socket.inode);
    }
  }
  std::sort(servers.begin(), servers.end());
  std::vector<std::uint64_t> clients;
  for (const LocalSocket& socket : sockets) {
    // A server's accepted socket bears its name too; its peer is the client's.
    if (socket.peer != 0 && std::binary_search(servers.begin(), servers.end(), socket.peer) &&
        !std::binary_search(servers.begin(), servers.end(), socket.inode)) {
      clients.push_back(socket.inode);
    }
  }
  std::sort(clients.begin(), clients.end());
  return clients;
}

#if defined(__linux__)
#include <errno.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Adds the socket that `body` (`size` bytes of one message of the dump) describes.
void parse_socket(const unsigned char* body, std::size_t size, std::vector<LocalSocket>& sockets) {
  unix_diag_msg socket = {};
  if (size < sizeof socket) return;
  std::memcpy(&socket, body, sizeof socket);
  LocalSocket found;
  found.inode = socket.udiag_ino;
  for (std::size_t at = NLMSG_ALIGN(sizeof socket); at + NLA_HDRLEN <= size;) {
    nlattr attribute = {};
    std::memcpy(&attribute, body + at, sizeof attribute);
    if (attribute.nla_len < NLA_HDRLEN || attribute.nla_len > size - at) break;
    const unsigned char* value = body + at + NLA_HDRLEN;
    const std::size_t value_size = attribute.nla_len - NLA_HDRLEN;
    std::uint32_t peer = 0;
    if (attribute.nla_type == UNIX_DIAG_PEER && value_size >= sizeof peer) {
      std::memcpy(&peer, value, sizeof peer);
      found.peer = peer;
    } else if (attribute.nla_type == UNIX_DIAG_NAME) {
      // A path ends at its NUL, if it has one; an abstract name starts with one.
      std::size_t length = value_size;
      if (length > 0 && value[0] != '\0')
        length = strnlen(reinterpret_cast<const char*>(value), length);
      found.name.assign(reinterpret_cast<const char*>(value), length);
    }
    at += NLA_ALIGN(attribute.nla_len);
  }
  sockets.push_back(std::move(found));
}

}  // namespace

bool parse_local_sockets(const unsigned char* messages, std::size_t length,
                         std::vector<LocalSocket>& sockets, bool& failed) {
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

LocalSockets local_sockets() {
  LocalSockets found;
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
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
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
    more = parse_local_sockets(reply, static_cast<std::size_t>(count), found.sockets, failed);
  }
  close(fd);
  if (failed) return {};
  found.known = true;
  return found;
}

#else

LocalSockets local_sockets() { return {}; }

bool parse_local_sockets(const unsigned char*, std::size_t, std::vector<LocalSocket>&,
                         bool& failed) {
  failed = true;
  return false;
}

#endif
