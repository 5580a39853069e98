// Replies of the kernel's socket dumps (Linux's sock_diag), built byte by byte as the kernel
// writes them, for the tests of what reads them.
#ifndef LAUNCHER_TESTS_SOCKET_DUMP_SUPPORT_H
#define LAUNCHER_TESTS_SOCKET_DUMP_SUPPORT_H

#include <linux/netlink.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Adds `size` bytes from `from` to the end of `bytes` (resized, then copied into: GCC 12 at -O2
// warns of an overflow that is not there when a vector inserts a range of bytes).
inline void append_bytes(Bytes& bytes, const void* from, std::size_t size) {
  if (size == 0) return;
  const std::size_t at = bytes.size();
  bytes.resize(at + size);
  std::memcpy(bytes.data() + at, from, size);
}

template <typename Part>
void append(Bytes& bytes, const Part& part) {
  append_bytes(bytes, &part, sizeof part);
}

// One attribute of `type` holding `size` bytes at `value`, padded as the kernel pads it.
inline void append_attribute(Bytes& bytes, std::uint16_t type, const void* value,
                             std::size_t size) {
  const nlattr attribute = {static_cast<std::uint16_t>(NLA_HDRLEN + size), type};
  append(bytes, attribute);
  append_bytes(bytes, value, size);
  bytes.resize(NLA_ALIGN(bytes.size()));
}

// One message of a reply: a header of `type`, then `body`, padded.
inline Bytes message(std::uint16_t type, const Bytes& body) {
  nlmsghdr header = {};
  header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + body.size());
  header.nlmsg_type = type;
  Bytes bytes;
  append(bytes, header);
  append_bytes(bytes, body.data(), body.size());
  bytes.resize(NLMSG_ALIGN(bytes.size()));
  return bytes;
}

// The messages `parts`, one after another, as one reply.
inline Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) append_bytes(bytes, part.data(), part.size());
  return bytes;
}

#endif  // LAUNCHER_TESTS_SOCKET_DUMP_SUPPORT_H
