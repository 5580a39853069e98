// The kernel's record of local sockets whose peer has not read what they sent: the replies are
// read as the kernel writes them, and the record is asked about a socket pair of the test's own.
#include "unread_sockets_posix.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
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

// Unix sockets report their state in sock_diag with the TCP state numbers, so these are the values
// of TCP_ESTABLISHED and TCP_LISTEN.
constexpr unsigned char kEstablished = 1;
constexpr unsigned char kListening = 10;

// A socket's message: its inode and state, and its queues' attribute unless `queues` is false,
// after an attribute that the reader does not take (its peer).
Bytes socket_record(std::uint32_t inode, unsigned char state, std::uint32_t unread,
                    bool queues = true) {
  // Zeroed first, so that the fields not set below, such as the cookie, go into the bytes as
  // zeros.
  unix_diag_msg socket = {};
  socket.udiag_family = AF_UNIX;
  socket.udiag_state = state;
  socket.udiag_ino = inode;
  Bytes body;
  append(body, socket);
  // An attribute's length counts its own header: 4 bytes and a 4-byte inode make 8. The reader has
  // to step over this one by that length to reach the queues behind it.
  nlattr peer = {NLA_HDRLEN + sizeof(std::uint32_t), UNIX_DIAG_PEER};
  append(body, peer);
  append(body, std::uint32_t{inode + 1});
  if (queues) {
    nlattr attribute = {NLA_HDRLEN + sizeof(unix_diag_rqlen), UNIX_DIAG_RQLEN};
    append(body, attribute);
    // The receive queue stays 0 and the count goes into the write queue, where a connected
    // socket's sent data is counted until the peer reads it.
    append(body, unix_diag_rqlen{0, unread});
  }
  return message(SOCK_DIAG_BY_FAMILY, body);
}

// Each reply goes through parse_unread_sockets by itself. A socket counts when its write queue is
// not 0 and it is not listening; being established is not demanded, as 507 in state 7 is expected
// too. A record without the queues' attribute is passed over and is no failure.
TEST(UnreadSockets, TakesTheConnectedSocketsWithDataTheirPeerHasNotRead) {
  struct Case {
    const char* name;
    Bytes reply;
    std::vector<std::uint64_t> unread;
    bool more;
    bool failed;
  };
  const Case cases[] = {
      {"data sent, not read", socket_record(501, kEstablished, 768), {501}, true, false},
      {"all read", socket_record(502, kEstablished, 0), {}, true, false},
      // A listening socket's queue counts connections waiting to be taken.
      {"a listening socket", socket_record(503, kListening, 5), {}, true, false},
      {"no queues told", socket_record(504, kEstablished, 0, false), {}, true, false},
      {"several in one reply",
       joined({socket_record(505, kEstablished, 1536), socket_record(506, kEstablished, 0),
               socket_record(507, 7, 300)}),
       {505, 507},
       true,
       false},
      {"the dump's end",
       joined({socket_record(508, kEstablished, 9), message(NLMSG_DONE, {})}),
       {508},
       false,
       false},
      {"an error", message(NLMSG_ERROR, Bytes(sizeof(nlmsgerr))), {}, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> unread;
    bool failed = false;
    // The result tells whether more replies are to be read: true after plain records, false after
    // NLMSG_DONE or an error. Only `failed` tells those last two apart.
    EXPECT_EQ(parse_unread_sockets(c.reply.data(), c.reply.size(), unread, failed), c.more)
        << c.name;
    EXPECT_EQ(unread, c.unread) << c.name;
    EXPECT_EQ(failed, c.failed) << c.name;
  }
}

TEST(UnreadSockets, AMessageLongerThanTheReplyIsAnError) {
  Bytes reply = socket_record(509, kEstablished, 768);
  // The header still gives the full length, so the message now claims 4 bytes more than the buffer
  // holds. The reader must refuse it whole and not list 509 from the part that did arrive.
  reply.resize(reply.size() - 4);
  std::vector<std::uint64_t> unread;
  bool failed = false;
  EXPECT_FALSE(parse_unread_sockets(reply.data(), reply.size(), unread, failed));
  EXPECT_TRUE(failed);
  EXPECT_TRUE(unread.empty());
}

std::uint64_t inode_of(int fd) {
  // For a socket, st_ino is the same number that sock_diag reports as its inode, which ties a
  // descriptor to its record.
  struct stat info = {};
  return fstat(fd, &info) == 0 ? info.st_ino : 0;
}

bool listed(const UnreadSockets& sockets, std::uint64_t inode) {
  // The binary search needs `inodes` in ascending order; unsorted, a listed socket could be
  // missed.
  return std::binary_search(sockets.inodes.begin(), sockets.inodes.end(), inode);
}

TEST(UnreadSockets, TheKernelListsASocketUntilItsPeerHasReadWhatItSent) {
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const std::uint64_t asking = inode_of(pair[0]);
  const std::uint64_t asked = inode_of(pair[1]);
  const UnreadSockets before = unread_sockets();
  if (!before.known) {
    GTEST_SKIP() << "the kernel's record of local sockets (sock_diag) cannot be asked here"
                    " (qemu-user passes no such request on)";
  }
  EXPECT_FALSE(listed(before, asking));
  // The 8 bytes wait in pair[1]'s receive queue but are charged to pair[0], so the sender is the
  // one listed and the receiver is not.
  ASSERT_EQ(write(pair[0], "question", 8), 8);
  const UnreadSockets sent = unread_sockets();
  EXPECT_TRUE(sent.known);
  EXPECT_TRUE(listed(sent, asking));
  EXPECT_FALSE(listed(sent, asked));
  char read_back[8];
  // Reads all 8 bytes at once: with some left unread, the sender would still have data charged to
  // it and stay listed.
  ASSERT_EQ(read(pair[1], read_back, sizeof read_back), 8);
  EXPECT_FALSE(listed(unread_sockets(), asking));
  close(pair[0]);
  close(pair[1]);
}

#else

TEST(UnreadSockets, WhereTheSystemKeepsNoRecordNothingIsKnown) {
  EXPECT_FALSE(unread_sockets().known);
}

#endif

}  // namespace
