#ifndef LAUNCHER_ADDRESS_LOOKUP_POSIX_H
#define LAUNCHER_ADDRESS_LOOKUP_POSIX_H

#include <memory>
#include <string>
#include <vector>

#include "reach_rule.h"

// The addresses of one host, looked up with the system's resolver on a thread of its own: a
// resolver that is slow, or never answers, must not hold the wait, which only goes without.
class AddressLookup {
 public:
  // Starts looking `host` up. An IP literal, "localhost" and names under ".localhost" (which
  // browsers keep on this machine) are known at once, with no lookup.
  explicit AddressLookup(const std::string& host);

  // The host's addresses as far as the lookup has found them: none while it is under way, or
  // where it failed.
  std::vector<IpAddress> addresses() const;

 private:
  struct Shared;
  std::vector<IpAddress> known_;    // what needed no lookup
  std::shared_ptr<Shared> shared_;  // shared with the lookup's thread, which may outlive this
};

#endif  // LAUNCHER_ADDRESS_LOOKUP_POSIX_H
