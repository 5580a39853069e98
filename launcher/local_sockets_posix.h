#ifndef LAUNCHER_LOCAL_SOCKETS_POSIX_H
#define LAUNCHER_LOCAL_SOCKETS_POSIX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The machine's local (Unix-domain) sockets with their names and peers, from the kernel's own
// record of them (Linux's sock_diag): which process's socket is connected to which server's,
// whatever the server says of its clients.
struct LocalSocket {
  std::uint64_t inode = 0;
  std::uint64_t peer = 0;  // the inode of the socket at the other end, or 0
  std::string name;        // the address it has (a server's, and each of its accepted ones)

  bool operator==(const LocalSocket& other) const {
    return inode == other.inode && peer == other.peer && name == other.name;
  }
};

struct LocalSockets {
  bool known = false;  // the system could be asked
  std::vector<LocalSocket> sockets;
};

// Asks the kernel for every local socket of this network namespace with its name and peer.
// Where it cannot be asked (not Linux, or no sock_diag), nothing is known.
LocalSockets local_sockets();

// Adds to `sockets` those that `messages` (`length` bytes of one netlink reply to the dump that
// local_sockets asks for) describes. Returns false once the reply ends the dump, with `failed`
// set where it reports an error.
bool parse_local_sockets(const unsigned char* messages, std::size_t length,
                         std::vector<LocalSocket>& sockets, bool& failed);

// The inodes of the sockets connected to a server's socket of one of `names`, sorted: its
// clients' ends.
std::vector<std::uint64_t> clients_of(const std::vector<LocalSocket>& sockets,
                                      const std::vector<std::string>& names);

#endif  // LAUNCHER_LOCAL_SOCKETS_POSIX_H
