#include "sway_windows_posix.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "socket_peer_posix.h"
#include "sway_tree.h"

namespace {

// The framing of sway-ipc(7): the magic, then the payload's length and the message's type,
// each a 32-bit number in the machine's own byte order.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 2 * sizeof(std::uint32_t);
constexpr unsigned kGetTree = 4;

// A tree larger than this is no answer of sway's to a desktop's worth of windows.
constexpr std::uint32_t kLargestReply = 16u << 20;

// How long sway may take to answer: a compositor that has stopped (under a debugger, or
// SIGSTOP) would otherwise hold every later look, the X display's too.
constexpr int kAnswerSeconds = 2;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool read_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = recv(fd, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

SwayWindows::SwayWindows(const std::string& socket_path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  const timeval limit = {kAnswerSeconds, 0};
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
      connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    drop();
    return;
  }
  // Who listens on the socket, as the kernel recorded it at the connection, not as the
  // environment says.
  record_ours_ = peer_in_our_namespace(fd_);
}

SwayWindows::~SwayWindows() { drop(); }

std::vector<WindowFacts> SwayWindows::windows() {
  std::string tree;
  if (!send_request(kGetTree) || !read_reply(kGetTree, tree)) {
    drop();
    return {};
  }
  return sway_windows(tree, record_ours_);
}

bool SwayWindows::send_request(unsigned type) {
  if (fd_ < 0) return false;
  char header[kHeaderSize];
  const std::uint32_t fields[2] = {0, type};
  std::memcpy(header, kMagic, sizeof kMagic);
  std::memcpy(header + sizeof kMagic, fields, sizeof fields);
  return write_all(fd_, header, sizeof header);
}

bool SwayWindows::read_reply(unsigned type, std::string& payload) {
  char header[kHeaderSize];
  if (fd_ < 0 || !read_all(fd_, header, sizeof header)) return false;
  std::uint32_t fields[2] = {};
  std::memcpy(fields, header + sizeof kMagic, sizeof fields);
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || fields[1] != type ||
      fields[0] > kLargestReply) {
    return false;
  }
  payload.resize(fields[0]);
  return read_all(fd_, &payload[0], payload.size());
}

void SwayWindows::drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}
