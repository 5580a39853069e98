#ifndef LAUNCHER_SOCKET_DUMP_POSIX_H
#define LAUNCHER_SOCKET_DUMP_POSIX_H

#include <cstddef>
#include <cstdint>
#include <functional>

// Takes one socket's record: the body of one message of a dump and its size in bytes.
using SocketRecordReader = std::function<void(const unsigned char* body, std::size_t size)>;

// Takes one attribute of a socket's record: its type, and its value and the value's size.
using AttributeReader =
    std::function<void(std::uint16_t type, const unsigned char* value, std::size_t size)>;

// A connection to the kernel's record of the machine's sockets (Linux's sock_diag), open while
// it lives; one connection serves any number of dumps, one after another.
class SocketDump {
 public:
  SocketDump();
  ~SocketDump();
  SocketDump(const SocketDump&) = delete;
  SocketDump& operator=(const SocketDump&) = delete;

  // Sends `request` (one netlink message of `size` bytes asking for a dump) and hands each
  // socket's record of the reply to `read`. Returns false where the kernel could not be asked
  // or the dump failed (not Linux, or no sock_diag); what was read before then stays read.
  bool ask(const void* request, std::size_t size, const SocketRecordReader& read);

 private:
  [[maybe_unused]] int fd_ = -1;  // unused where the system has no sock_diag
};

// Hands each socket's record that `messages` (`length` bytes of one reply to a dump) holds to
// `read`. Returns false once the reply ends the dump, with `failed` set where it reports an
// error or is cut short.
bool read_dump_reply(const unsigned char* messages, std::size_t length,
                     const SocketRecordReader& read, bool& failed);

// Hands each attribute of a socket's record (`size` bytes at `body`) that follows its first
// `fixed` bytes to `read`, up to the first that does not fit.
void read_attributes(const unsigned char* body, std::size_t fixed, std::size_t size,
                     const AttributeReader& read);

#endif  // LAUNCHER_SOCKET_DUMP_POSIX_H
