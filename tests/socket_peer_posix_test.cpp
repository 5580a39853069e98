#include "socket_peer_posix.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "test_support.h"

namespace {

// A listening local socket at a path of a fresh folder.
class Listening {
 public:
  Listening() {
    path_ = (temp_.path() / "peer.sock").string();
    std::memcpy(address_.sun_path, path_.c_str(), path_.size() + 1);
    address_.sun_family = AF_UNIX;
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(fd_, address(), sizeof address_) != 0 || listen(fd_, 1) != 0) fd_ = -1;
  }
  ~Listening() {
    if (fd_ >= 0) close(fd_);
  }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

  int fd() const { return fd_; }
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  TempDir temp_;
  std::string path_;
  sockaddr_un address_ = {};
  int fd_ = -1;
};

// Connects to `listening` from a process of a pid namespace of its own, which stays until the
// process group of the returned process (its parent outside) is killed. The parent ends with
// status 2 where no namespace may be made here.
pid_t connect_from_another_namespace(const Listening& listening) {
  const pid_t outside = fork();
  if (outside != 0) return outside;
  setpgid(0, 0);
  // A user namespace lets one who is not root make the pid namespace too.
  if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0 && unshare(CLONE_NEWPID) != 0) _exit(2);
  const pid_t inside = fork();
  if (inside < 0) _exit(3);
  if (inside > 0) {
    waitpid(inside, nullptr, 0);
    _exit(0);
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connect(fd, listening.address(), listening.size()) != 0) _exit(4);
  pause();
  _exit(0);
}

TEST(SocketPeer, OnlyAPeerInThisProcessNamespaceIsBelieved) {
  Listening listening;
  ASSERT_GE(listening.fd(), 0) << std::strerror(errno);

  const int here = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(here, listening.address(), listening.size()), 0);
  const int accepted_here = accept(listening.fd(), nullptr, nullptr);
  EXPECT_TRUE(peer_in_our_namespace(accepted_here));
  close(accepted_here);
  close(here);

  // Another namespace's files share the device of every namespace file (nsfs): only the inode
  // tells them apart.
  const pid_t outside = connect_from_another_namespace(listening);
  ASSERT_GT(outside, 0);
  setpgid(outside, outside);
  pollfd incoming = {listening.fd(), POLLIN, 0};
  const bool connected = poll(&incoming, 1, 20000) == 1;
  int status = 0;
  if (!connected && waitpid(outside, &status, WNOHANG) == outside && WIFEXITED(status) &&
      WEXITSTATUS(status) == 2) {
    GTEST_SKIP() << "no pid namespace may be made here";
  }
  ASSERT_TRUE(connected) << "the peer in a namespace of its own never connected";
  const int accepted_there = accept(listening.fd(), nullptr, nullptr);
  EXPECT_FALSE(peer_in_our_namespace(accepted_there));
  close(accepted_there);
  kill(-outside, SIGKILL);
  waitpid(outside, nullptr, 0);
}

}  // namespace
