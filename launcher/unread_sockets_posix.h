#ifndef LAUNCHER_UNREAD_SOCKETS_POSIX_H
#define LAUNCHER_UNREAD_SOCKETS_POSIX_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Which of the machine's local (Unix-domain) sockets have sent what their peer has not read
// yet, from the kernel's own record of them (Linux's sock_diag). A process that holds one is
// waiting on a peer that has not even read its question: a program calling a session bus that
// does not answer, however quiet it is meanwhile.
struct UnreadSockets {
  bool known = false;                 // the system could be asked
  std::vector<std::uint64_t> inodes;  // the sockets' inode numbers, sorted
};

// Asks the kernel for every local socket of this network namespace. Where it cannot be asked
// (not Linux, or no sock_diag), nothing is known.
UnreadSockets unread_sockets();

// Adds to `inodes` the sockets that `messages` (`length` bytes of one netlink reply to the dump
// that unread_sockets asks for) describes as not listening and with data sent and not yet read.
// Returns false once the reply ends the dump, with `failed` set where it reports an error.
bool parse_unread_sockets(const unsigned char* messages, std::size_t length,
                          std::vector<std::uint64_t>& inodes, bool& failed);

#endif  // LAUNCHER_UNREAD_SOCKETS_POSIX_H
