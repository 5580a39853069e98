// The kernel's record of local sockets with their names and peers: the replies are read as the
// kernel writes them, and the record is asked about servers and clients of the test's own.
#include "local_sockets_posix.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "socket_dump_support.h"
#include "test_support.h"
#endif

namespace {

TEST(LocalSockets, TheClientsOfANamedServerAreTheSocketsWhosePeerBearsItsName) {
  // A server listening as "/x" (inode 10) with two accepted sockets (11, 12), their clients
  // (21, 22), and a pair of another name (30 and its client 31).
  const std::vector<LocalSocket> sockets = {
      {10, 0, "/x"}, {11, 21, "/x"}, {12, 22, "/x"}, {21, 11, ""},
      {22, 12, ""},  {30, 31, "/y"}, {31, 30, ""},
  };
  EXPECT_EQ(clients_of(sockets, {"/x"}), (std::vector<std::uint64_t>{21, 22}));
  EXPECT_EQ(clients_of(sockets, {"/x", "/y"}), (std::vector<std::uint64_t>{21, 22, 31}));
  EXPECT_EQ(clients_of(sockets, {"/z"}), std::vector<std::uint64_t>{});
  EXPECT_EQ(clients_of(sockets, {}), std::vector<std::uint64_t>{});
}

#if defined(__linux__)

// A socket's message: its inode, then its name (as the kernel sends it, with no NUL at the end
// of a path) and its peer where given.
Bytes socket_record(std::uint32_t inode, const std::string& name, std::uint32_t peer) {
  unix_diag_msg socket = {};
  socket.udiag_family = AF_UNIX;
  socket.udiag_ino = inode;
  Bytes body;
  append(body, socket);
  if (!name.empty()) append_attribute(body, UNIX_DIAG_NAME, name.data(), name.size());
  if (peer != 0) append_attribute(body, UNIX_DIAG_PEER, &peer, sizeof peer);
  return message(SOCK_DIAG_BY_FAMILY, body);
}

TEST(LocalSockets, TakesEachSocketsInodeNameAndPeer) {
  const std::string abstract = std::string(1, '\0') + "/tmp/.X11-unix/X0";
  struct Case {
    const char* name;
    Bytes reply;
    std::vector<LocalSocket> sockets;
    bool more;
    bool failed;
  };
  Bytes two = socket_record(801, "/run/user/0/wayland-1", 0);
  const Bytes client = socket_record(802, "", 803);
  two.insert(two.end(), client.begin(), client.end());
  Bytes done = socket_record(804, abstract, 805);
  const Bytes end = message(NLMSG_DONE, {});
  done.insert(done.end(), end.begin(), end.end());
  const Case cases[] = {
      {"a named server and a client",
       two,
       {{801, 0, "/run/user/0/wayland-1"}, {802, 803, ""}},
       true,
       false},
      {"an abstract name, then the dump's end", done, {{804, 805, abstract}}, false, false},
      {"a message too short", message(SOCK_DIAG_BY_FAMILY, Bytes(4)), {}, true, false},
      {"an error", message(NLMSG_ERROR, Bytes(sizeof(nlmsgerr))), {}, false, true},
  };
  for (const Case& c : cases) {
    std::vector<LocalSocket> sockets;
    bool failed = false;
    EXPECT_EQ(parse_local_sockets(c.reply.data(), c.reply.size(), sockets, failed), c.more)
        << c.name;
    EXPECT_TRUE(sockets == c.sockets) << c.name;
    EXPECT_EQ(failed, c.failed) << c.name;
  }
}

std::uint64_t inode_of(int fd) {
  struct stat info = {};
  return fstat(fd, &info) == 0 ? info.st_ino : 0;
}

// A listening socket at `name` (abstract where it starts with a NUL), a client connected to
// it, and the server's end of that connection, accepted as display servers accept theirs at
// once; -1 in each where it could not be made.
struct Pair {
  int server = -1;
  int client = -1;
  int accepted = -1;
};
Pair listen_and_connect(const std::string& name) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), std::min(name.size(), sizeof address.sun_path - 1));
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  const auto* any = reinterpret_cast<const sockaddr*>(&address);
  Pair pair;
  pair.server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(pair.server, any, size) != 0 || listen(pair.server, 4) != 0) return pair;
  pair.client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(pair.client, any, size) != 0) {
    pair.client = -1;
    return pair;
  }
  pair.accepted = accept4(pair.server, nullptr, nullptr, SOCK_CLOEXEC);
  return pair;
}

TEST(LocalSockets, TheKernelTellsWhichSocketIsAServersClient) {
  const TempDir folder;
  const std::string path = (folder.path() / "display").string();
  const std::string abstract = std::string(1, '\0') + path;
  const Pair by_path = listen_and_connect(path);
  const Pair by_abstract = listen_and_connect(abstract);
  ASSERT_GE(by_path.accepted, 0);
  ASSERT_GE(by_abstract.accepted, 0);
  const LocalSockets found = local_sockets();
  if (!found.known) {
    GTEST_SKIP() << "the kernel's record of local sockets (sock_diag) cannot be asked here"
                    " (qemu-user passes no such request on)";
  }
  EXPECT_EQ(clients_of(found.sockets, {path}),
            std::vector<std::uint64_t>{inode_of(by_path.client)});
  EXPECT_EQ(clients_of(found.sockets, {abstract}),
            std::vector<std::uint64_t>{inode_of(by_abstract.client)});
  for (const Pair& pair : {by_path, by_abstract}) {
    for (const int fd : {pair.server, pair.client, pair.accepted}) close(fd);
  }
}

#endif

}  // namespace
