// The kernel's record of Internet sockets: the replies are read as the kernel writes them, and
// the record is asked about connections of the test's own.
#include "inet_sockets_posix.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "socket_dump_support.h"
#endif

namespace {

#if defined(__linux__)

// A socket's message: its family, inode and destination (`destination` bytes, 4 or 16).
Bytes socket_record(std::uint8_t family, std::uint32_t inode, const Bytes& destination,
                    std::uint16_t port) {
  inet_diag_msg socket = {};
  socket.idiag_family = family;
  socket.idiag_state = 1;
  socket.idiag_inode = inode;
  socket.id.idiag_dport = htons(port);
  socket.id.idiag_sport = htons(50000);
  std::memcpy(socket.id.idiag_dst, destination.data(), destination.size());
  Bytes body;
  append(body, socket);
  return message(SOCK_DIAG_BY_FAMILY, body);
}

IpAddress mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  return mapped_ipv4(bytes);
}

TEST(InetSockets, TakesEachSocketsInodeDestinationAndPort) {
  const Bytes v6_loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  IpAddress loopback6{};
  loopback6[15] = 1;
  struct Case {
    const char* name;
    Bytes reply;
    std::vector<InetSocket> sockets;
    bool more;
    bool failed;
  };
  const Case cases[] = {
      {"IPv4",
       socket_record(AF_INET, 701, {192, 0, 2, 7}, 443),
       {{701, mapped(192, 0, 2, 7), 443}},
       true,
       false},
      {"IPv6",
       socket_record(AF_INET6, 702, v6_loopback, 8080),
       {{702, loopback6, 8080}},
       true,
       false},
      // A closed connection's remains, which no process holds.
      {"no inode", socket_record(AF_INET, 0, {192, 0, 2, 7}, 443), {}, true, false},
      {"a family it does not know",
       socket_record(AF_UNIX, 703, {1, 2, 3, 4}, 443),
       {},
       true,
       false},
      {"a message too short", message(SOCK_DIAG_BY_FAMILY, Bytes(8)), {}, true, false},
      {"several, then the dump's end",
       joined({socket_record(AF_INET, 704, {10, 0, 0, 1}, 80),
               socket_record(AF_INET6, 705, v6_loopback, 80), message(NLMSG_DONE, {})}),
       {{704, mapped(10, 0, 0, 1), 80}, {705, loopback6, 80}},
       false,
       false},
      {"an error", message(NLMSG_ERROR, Bytes(sizeof(nlmsgerr))), {}, false, true},
  };
  for (const Case& c : cases) {
    std::vector<InetSocket> sockets;
    bool failed = false;
    EXPECT_EQ(parse_inet_sockets(c.reply.data(), c.reply.size(), sockets, failed), c.more)
        << c.name;
    EXPECT_TRUE(sockets == c.sockets) << c.name;
    EXPECT_EQ(failed, c.failed) << c.name;
  }
}

TEST(InetSockets, AMessageLongerThanTheReplyIsAnError) {
  Bytes reply = socket_record(AF_INET, 706, {192, 0, 2, 7}, 443);
  reply.resize(reply.size() - 4);
  std::vector<InetSocket> sockets;
  bool failed = false;
  EXPECT_FALSE(parse_inet_sockets(reply.data(), reply.size(), sockets, failed));
  EXPECT_TRUE(failed);
  EXPECT_TRUE(sockets.empty());
}

std::uint64_t inode_of(int fd) {
  struct stat info = {};
  return fstat(fd, &info) == 0 ? info.st_ino : 0;
}

// A socket on 127.0.0.1, bound to `port` (0: one that the system picks, which `port` is then
// set to), listening if `listening`; -1 where it cannot be bound.
int loopback_socket(int type, bool listening, std::uint16_t& port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      (listening && listen(fd, 4) != 0)) {
    close(fd);
    return -1;
  }
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

// Three listening sockets on neighbouring ports, the middle one's number in `port`: a filter
// that lets one port more through, on either side, lets a neighbour's connection through.
std::vector<int> neighbouring_servers(std::uint16_t& port) {
  for (std::uint16_t base = 20001; base < 60000; base += 3) {
    std::vector<int> servers;
    for (std::uint16_t each = base - 1; each <= base + 1; ++each) {
      std::uint16_t asked = each;
      const int fd = loopback_socket(SOCK_STREAM, true, asked);
      if (fd < 0) break;
      servers.push_back(fd);
    }
    if (servers.size() == 3) {
      port = base;
      return servers;
    }
    for (const int fd : servers) close(fd);
  }
  return {};
}

int connected_to(int type, std::uint16_t port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

bool listed(const InetSockets& found, std::uint64_t inode, std::uint16_t port) {
  return std::any_of(found.sockets.begin(), found.sockets.end(), [&](const InetSocket& socket) {
    return socket.inode == inode && socket.port == port &&
           socket.destination == mapped(127, 0, 0, 1);
  });
}

// Only the sockets to the port asked for come back: the kernel's filter holds.
TEST(InetSockets, TheKernelListsTheConnectionsToThePortAskedFor) {
  std::uint16_t port = 0;
  const std::vector<int> servers = neighbouring_servers(port);
  ASSERT_EQ(servers.size(), 3u) << "no three neighbouring ports free on 127.0.0.1";
  std::uint16_t datagram_port = 0;
  const int datagram_server = loopback_socket(SOCK_DGRAM, false, datagram_port);
  ASSERT_GE(datagram_server, 0);
  const int below = connected_to(SOCK_STREAM, port - 1);
  const int client = connected_to(SOCK_STREAM, port);
  const int above = connected_to(SOCK_STREAM, port + 1);
  const int datagram_client = connected_to(SOCK_DGRAM, datagram_port);
  ASSERT_GE(below, 0);
  ASSERT_GE(client, 0);
  ASSERT_GE(above, 0);
  ASSERT_GE(datagram_client, 0);
  const InetSockets found = inet_sockets_to(port);
  if (!found.known) {
    GTEST_SKIP() << "the kernel's record of Internet sockets (sock_diag) cannot be asked here"
                    " (qemu-user passes no such request on)";
  }
  EXPECT_TRUE(listed(found, inode_of(client), port));
  EXPECT_FALSE(listed(found, inode_of(below), port - 1));
  EXPECT_FALSE(listed(found, inode_of(above), port + 1));
  // Whatever else comes back goes to the port too (the servers' ends go to the clients').
  for (const InetSocket& socket : found.sockets) EXPECT_EQ(socket.port, port);
  EXPECT_TRUE(listed(inet_sockets_to(datagram_port), inode_of(datagram_client), datagram_port));
  // Asked for every port, the kernel lists all four, and no server's listening socket.
  const InetSockets anywhere = inet_sockets_to_any_port();
  EXPECT_TRUE(listed(anywhere, inode_of(below), port - 1));
  EXPECT_TRUE(listed(anywhere, inode_of(client), port));
  EXPECT_TRUE(listed(anywhere, inode_of(above), port + 1));
  EXPECT_TRUE(listed(anywhere, inode_of(datagram_client), datagram_port));
  for (const int fd : servers) {
    EXPECT_FALSE(
        std::any_of(anywhere.sockets.begin(), anywhere.sockets.end(),
                    [&](const InetSocket& socket) { return socket.inode == inode_of(fd); }));
  }
  for (const int fd : servers) close(fd);
  for (const int fd : {datagram_server, below, client, above, datagram_client}) close(fd);
}

#else

TEST(InetSockets, WhereTheSystemKeepsNoRecordNothingIsKnown) {
  EXPECT_FALSE(inet_sockets_to(80).known);
  EXPECT_FALSE(inet_sockets_to_any_port().known);
}

#endif

}  // namespace
