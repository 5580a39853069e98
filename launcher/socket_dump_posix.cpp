#include "socket_dump_posix.h"

#include <cstring>

#if defined(__linux__)
#include <errno.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

SocketDump::SocketDump() : fd_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

SocketDump::~SocketDump() {
  if (fd_ >= 0) close(fd_);
}

bool SocketDump::ask(const void* request, std::size_t size, const SocketRecordReader& read) {
  if (fd_ < 0) return false;
  if (send(fd_, request, size, 0) != static_cast<ssize_t>(size)) return false;
  // The kernel makes the dump's next part as each is read, so every read ends.
  unsigned char reply[32768];
  bool failed = false;
  for (bool more = true; more;) {
    const ssize_t count = recv(fd_, reply, sizeof reply, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    more = read_dump_reply(reply, static_cast<std::size_t>(count), read, failed);
  }
  return !failed;
}

bool read_dump_reply(const unsigned char* messages, std::size_t length,
                     const SocketRecordReader& read, bool& failed) {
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
      read(messages + at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
    }
    at += NLMSG_ALIGN(header.nlmsg_len);
  }
  return true;
}

void read_attributes(const unsigned char* body, std::size_t fixed, std::size_t size,
                     const AttributeReader& read) {
  for (std::size_t at = NLA_ALIGN(fixed); at + NLA_HDRLEN <= size;) {
    nlattr attribute = {};
    std::memcpy(&attribute, body + at, sizeof attribute);
    if (attribute.nla_len < NLA_HDRLEN || attribute.nla_len > size - at) return;
    read(attribute.nla_type, body + at + NLA_HDRLEN, attribute.nla_len - NLA_HDRLEN);
    at += NLA_ALIGN(attribute.nla_len);
  }
}

#else

SocketDump::SocketDump() = default;

SocketDump::~SocketDump() = default;

bool SocketDump::ask(const void*, std::size_t, const SocketRecordReader&) { return false; }

bool read_dump_reply(const unsigned char*, std::size_t, const SocketRecordReader&, bool& failed) {
  failed = true;
  return false;
}

void read_attributes(const unsigned char*, std::size_t, std::size_t, const AttributeReader&) {}

#endif
