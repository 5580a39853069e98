#ifndef LAUNCHER_ENTRY_REACH_POSIX_H
#define LAUNCHER_ENTRY_REACH_POSIX_H

#include <memory>
#include <optional>
#include <string>

#include "address_lookup_posix.h"
#include "entry_target.h"
#include "group_activity_posix.h"
#include "reach_rule.h"

// Whether the processes of one entry's request have taken the entry itself, from the kernel's
// own records (Linux): one of them connected, or connecting, to the host its address names on
// its port, or holding the file it names open. Where the system keeps no such records, or the
// entry names neither, never: the other signs of a hand-over then decide alone.
class EntryReach {
 public:
  // For `entry` as its request is made: its file is found now, its host looked up from the
  // first look on.
  explicit EntryReach(const std::string& entry);

  // What the looks at the group must read for this entry; nothing at all where there is
  // nothing to see.
  std::optional<GroupLookWants> wants() const;

  // Counts one look at the group's members.
  void record(const GroupLook& members);

  // Whether a look so far has seen the entry taken.
  bool reached() const { return reached_; }

  // Whether the entry names an address with a host, and a look has yet to see a member connect
  // anywhere (`members`, as a look saw them): to the host, or to a proxy on the way to it.
  // Asks the kernel for every connection of the machine, so only where that is needed.
  bool fetch_awaited(const GroupLook& members) const;

 private:
  EntryTarget target_;
  std::unique_ptr<AddressLookup> lookup_;  // for an address, once looked at
  std::optional<FileHolding> holding_;     // for a file that is there
  bool reached_ = false;
};

#endif  // LAUNCHER_ENTRY_REACH_POSIX_H
