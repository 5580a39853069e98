/*
 * Matches socket and open-file records that the caller passes in: the socket tests keep no state
 * and compare by inode, while FileHolding carries one look's holders over to the next.
 */
#include "reach_rule.h"

#include <algorithm>
#include <iterator>
#include <utility>

IpAddress mapped_ipv4(const std::uint8_t (&bytes)[4]) {
  IpAddress address{};
  address[10] = 0xff;
  address[11] = 0xff;
  std::copy(std::begin(bytes), std::end(bytes), address.begin() + 12);
  return address;
}

std::vector<IpAddress> loopback_addresses() {
  const std::uint8_t v4[4] = {127, 0, 0, 1};
  IpAddress v6{};
  v6[15] = 1;
  return {mapped_ipv4(v4), v6};
}

bool connects_to(const std::vector<InetSocket>& sockets,
                 const std::vector<std::uint64_t>& member_sockets,
                 const std::vector<IpAddress>& addresses, std::uint16_t port) {
  return std::any_of(sockets.begin(), sockets.end(), [&](const InetSocket& socket) {
    // The binary search is right only while member_sockets is sorted ascending, which the caller
    // must see to; an empty list matches nothing.
    return socket.port == port &&
           std::find(addresses.begin(), addresses.end(), socket.destination) != addresses.end() &&
           std::binary_search(member_sockets.begin(), member_sockets.end(), socket.inode);
  });
}

bool holds_any(const std::vector<InetSocket>& sockets,
               const std::vector<std::uint64_t>& member_sockets) {
  return std::any_of(sockets.begin(), sockets.end(), [&](const InetSocket& socket) {
    return std::binary_search(member_sockets.begin(), member_sockets.end(), socket.inode);
  });
}

void FileHolding::record(const std::vector<OpenFile>& open) {
  std::vector<long> holders;
  for (const OpenFile& each : open) {
    if (each.file == file_) holders.push_back(each.pid);
  }
  std::sort(holders.begin(), holders.end());
  // holders_ still has the previous look's pids here, so it is replaced only after this loop.
  // Looks that find {7}, then {7, 9}, set held_; {7}, then {9}, leave it alone. Once set, it stays
  // set.
  for (const long pid : holders) {
    if (std::binary_search(holders_.begin(), holders_.end(), pid)) held_ = true;
  }
  holders_ = std::move(holders);
}
