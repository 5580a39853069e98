/*
 * Resolves a host name to addresses in IPv6 form without making the caller wait for the resolver.
 * The constructor first tries the answers that need no lookup; failing those, it starts a detached
 * thread that runs getaddrinfo. The thread and the object co-own a block holding a mutex and the
 * result, so either may end first. addresses() returns the fixed answer, or whatever the thread
 * has stored so far.
 */
#include "address_lookup_posix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "signals_posix.h"

namespace {

bool ends_with(const std::string& text, const std::string& end) {
  // The size test comes first because the subtraction would wrap for a text shorter than `end`.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

IpAddress from_ipv6(const in6_addr& address) {
  IpAddress mapped{};
  std::memcpy(mapped.data(), &address, mapped.size());
  return mapped;
}

IpAddress from_ipv4(const in_addr& address) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &address, sizeof bytes);
  return mapped_ipv4(bytes);
}

// The addresses that `host` is without a lookup; none where it needs one.
std::vector<IpAddress> literal_addresses(const std::string& host) {
  in_addr v4 = {};
  in6_addr v6 = {};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return {from_ipv4(v4)};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return {from_ipv6(v6)};
  if (host == "localhost" || ends_with(host, ".localhost")) return loopback_addresses();
  return {};
}

// The addresses that the system's resolver gives for `host`; none where it fails.
std::vector<IpAddress> looked_up(const std::string& host) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  std::vector<IpAddress> addresses;
  for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
    if (each->ai_family == AF_INET) {
      addresses.push_back(from_ipv4(reinterpret_cast<const sockaddr_in*>(each->ai_addr)->sin_addr));
    } else if (each->ai_family == AF_INET6) {
      addresses.push_back(
          from_ipv6(reinterpret_cast<const sockaddr_in6*>(each->ai_addr)->sin6_addr));
    }
  }
  freeaddrinfo(found);
  return addresses;
}

}  // namespace

struct AddressLookup::Shared {
  std::mutex mutex;
  std::vector<IpAddress> addresses;
};

AddressLookup::AddressLookup(const std::string& host) : known_(literal_addresses(host)) {
  if (!known_.empty() || host.empty()) return;
  auto shared = std::make_shared<Shared>();
  // The thread takes no signal: the launcher's handlers run on its own thread.
  sigset_t all;
  sigfillset(&all);
  const SignalsHeld held(all);
  try {
    // Both captures are copies: the caller's `host` and this object may be gone while the lookup
    // still runs.
    std::thread([shared, host] {
      // The lookup runs before the lock is taken, so addresses() is never held up by a slow
      // resolver.
      std::vector<IpAddress> addresses = looked_up(host);
      const std::lock_guard<std::mutex> lock(shared->mutex);
      shared->addresses = std::move(addresses);
    }).detach();
  } catch (const std::system_error&) {
    // With `shared_` left null, addresses() returns the empty `known_`, the same as for a failed
    // lookup.
    return;
  }
  shared_ = std::move(shared);
}

std::vector<IpAddress> AddressLookup::addresses() const {
  if (!shared_) return known_;
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->addresses;
}
