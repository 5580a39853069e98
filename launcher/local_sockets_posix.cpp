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
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>

#include "socket_dump_posix.h"

namespace {

// Adds the socket that `body` (`size` bytes of one message of the dump) describes.
void parse_socket(const unsigned char* body, std::size_t size, std::vector<LocalSocket>& sockets) {
  unix_diag_msg socket = {};
  if (size < sizeof socket) return;
  std::memcpy(&socket, body, sizeof socket);
  LocalSocket found;
  found.inode = socket.udiag_ino;
  read_attributes(body, sizeof socket, size,
                  [&](std::uint16_t type, const unsigned char* value, std::size_t value_size) {
                    std::uint32_t peer = 0;
                    if (type == UNIX_DIAG_PEER && value_size >= sizeof peer) {
                      std::memcpy(&peer, value, sizeof peer);
                      found.peer = peer;
                    } else if (type == UNIX_DIAG_NAME) {
                      // A path ends at its NUL, if it has one; an abstract name starts with one.
                      std::size_t length = value_size;
                      if (length > 0 && value[0] != '\0')
                        length = strnlen(reinterpret_cast<const char*>(value), length);
                      found.name.assign(reinterpret_cast<const char*>(value), length);
                    }
                  });
  sockets.push_back(std::move(found));
}

}  // namespace

bool parse_local_sockets(const unsigned char* messages, std::size_t length,
                         std::vector<LocalSocket>& sockets, bool& failed) {
  return read_dump_reply(
      messages, length,
      [&](const unsigned char* body, std::size_t size) { parse_socket(body, size, sockets); },
      failed);
}

LocalSockets local_sockets() {
  LocalSockets found;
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
  SocketDump kernel;
  const bool ok = kernel.ask(&ask, sizeof ask, [&](const unsigned char* body, std::size_t size) {
    parse_socket(body, size, found.sockets);
  });
  if (!ok) return {};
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
