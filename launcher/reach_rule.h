#ifndef LAUNCHER_REACH_RULE_H
#define LAUNCHER_REACH_RULE_H

#include <array>
#include <cstdint>
#include <vector>

// When the processes that an entry's request started have taken the entry itself, apart from
// the calls that read the kernel's records: a connection to the address it names, or the file
// it names held open. The reasons are in doc/design.md.

// An IPv4 or IPv6 address; an IPv4 one as IPv6 maps it (::ffff:a.b.c.d), so that a socket of
// either family and a host's address of either compare alike.
using IpAddress = std::array<std::uint8_t, 16>;

// The IPv4 address `bytes` (in network order), mapped.
IpAddress mapped_ipv4(const std::uint8_t (&bytes)[4]);

// This machine's loopback addresses: 127.0.0.1 (mapped) and ::1.
std::vector<IpAddress> loopback_addresses();

// One Internet socket of the kernel's record: which it is, and where it is connected to.
struct InetSocket {
  std::uint64_t inode = 0;
  IpAddress destination{};
  std::uint16_t port = 0;

  bool operator==(const InetSocket& other) const {
    return inode == other.inode && destination == other.destination && port == other.port;
  }
};

// Whether one of `sockets` is one of `member_sockets` (the members' socket inodes, sorted) and
// connected, or connecting, to one of `addresses` on `port`.
bool connects_to(const std::vector<InetSocket>& sockets,
                 const std::vector<std::uint64_t>& member_sockets,
                 const std::vector<IpAddress>& addresses, std::uint16_t port);

// Whether one of `sockets` is one of `member_sockets` (the members' socket inodes, sorted).
bool holds_any(const std::vector<InetSocket>& sockets,
               const std::vector<std::uint64_t>& member_sockets);

// A file by the device and inode that the system gives it: links and relative paths agree.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
  }
};

// A file that a process holds open.
struct OpenFile {
  long pid = 0;
  FileId file;
};

// Whether a process has held one file open at two looks in a row. An opener that reads the
// file to tell its type has closed it long before the next look; the program that shows it
// keeps it open.
class FileHolding {
 public:
  explicit FileHolding(FileId file) : file_(file) {}

  // Counts one look, which found `open` (what the processes held open then).
  void record(const std::vector<OpenFile>& open);

  // Whether some process held the file at the last look and the one before.
  bool held() const { return held_; }

 private:
  FileId file_;
  std::vector<long> holders_;  // the processes that held it at the last look, sorted
  bool held_ = false;
};

#endif  // LAUNCHER_REACH_RULE_H
