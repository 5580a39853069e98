#ifndef LAUNCHER_PROCESS_FAMILY_H
#define LAUNCHER_PROCESS_FAMILY_H

#include <cstdint>
#include <vector>

// The processes that one request started, and those that they started in turn, found by their
// parent's id in the system's process list, where nothing else ties them together (Windows).
// A process is taken in only when it was created after the parent it names: one older than
// that parent had the parent's id from a process that has since ended, and is no part of it.
// A parent whose creation time cannot be told (0) takes in no one.
// `Handle` is what keeps a member's id from being given out again while it is one.
template <typename Handle>
class ProcessFamily {
 public:
  struct Member {
    std::uint32_t id;
    std::uint64_t created;  // when it was created, in the system's units
    Handle handle;
  };

  // What opening a process gave: its handle, if it could be opened, and when it was created
  // (0 if that cannot be told).
  struct Opened {
    bool open;
    std::uint64_t created;
    Handle handle;
  };

  explicit ProcessFamily(const Member& first) : members_{first} {}

  // Takes in the process `id`, which the process list says `parent` started, if that is a
  // member and it is not one yet: `open(id)` opens it, `close(handle)` lets go of one that is
  // not taken in. Returns whether it was taken in.
  template <typename Open, typename Close>
  bool take_in(std::uint32_t id, std::uint32_t parent, Open open, Close close) {
    const Member* named = find(parent);
    // A parent whose age cannot be told cannot tell its children from those of an earlier
    // process that had its id.
    if (named == nullptr || named->created == 0 || find(id) != nullptr) return false;
    const std::uint64_t parent_created = named->created;
    const Opened opened = open(id);
    if (!opened.open) return false;
    if (opened.created == 0 || opened.created < parent_created) {
      close(opened.handle);
      return false;
    }
    members_.push_back({id, opened.created, opened.handle});
    return true;
  }

  // Every member, the first one first.
  const std::vector<Member>& members() const { return members_; }

 private:
  const Member* find(std::uint32_t id) const {
    if (id == 0) return nullptr;
    for (const Member& member : members_) {
      if (member.id == id) return &member;
    }
    return nullptr;
  }

  std::vector<Member> members_;
};

#endif  // LAUNCHER_PROCESS_FAMILY_H
