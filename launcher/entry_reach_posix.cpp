#include "entry_reach_posix.h"

#include <sys/stat.h>

#include "inet_sockets_posix.h"

EntryReach::EntryReach(const std::string& entry) : target_(target_of(entry)) {
  // Relative to the launcher's folder, which is the opener's too.
  struct stat file = {};
  if (target_.kind == EntryTarget::Kind::kFile && stat(target_.path.c_str(), &file) == 0) {
    holding_.emplace(FileId{static_cast<std::uint64_t>(file.st_dev), file.st_ino});
  }
}

std::optional<GroupLookWants> EntryReach::wants() const {
  if (target_.kind == EntryTarget::Kind::kAddress) return GroupLookWants{};
  if (holding_) return GroupLookWants{false, true};
  return std::nullopt;
}

void EntryReach::record(const GroupLook& members) {
  if (reached_) return;
  // Not before the first look: a request that is over by then, as most that hand an address
  // to a running browser are, costs no lookup, which costs as much as the request itself.
  if (target_.kind == EntryTarget::Kind::kAddress && !lookup_) {
    lookup_ = std::make_unique<AddressLookup>(target_.host);
  }
  if (holding_) {
    holding_->record(members.files);
    reached_ = holding_->held();
  }
  // The kernel is asked only once a member holds a socket and the host is known.
  if (!lookup_ || members.sockets.empty()) return;
  const std::vector<IpAddress> addresses = lookup_->addresses();
  if (addresses.empty()) return;
  const InetSockets connected = inet_sockets_to(target_.port);
  reached_ = connects_to(connected.sockets, members.sockets, addresses, target_.port);
}

bool EntryReach::fetch_awaited(const GroupLook& members) const {
  if (target_.kind != EntryTarget::Kind::kAddress || reached_ || !members.known) return false;
  if (members.sockets.empty()) return true;
  const InetSockets anywhere = inet_sockets_to_any_port();
  // Where the kernel cannot be asked, nothing is awaited: the sign is left out.
  return anywhere.known && !holds_any(anywhere.sockets, members.sockets);
}
