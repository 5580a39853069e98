#include "process_family.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

// A process list as a snapshot gives it, with what opening each process would give.
struct Listed {
  std::uint32_t id;
  std::uint32_t parent;
  bool opens;
  std::uint64_t created;
};

using Family = ProcessFamily<int>;

// Takes in a snapshot's processes in its order, as the Windows wait does, and returns the ids of
// the members and of the handles let go.
struct Outcome {
  std::vector<std::uint32_t> members;
  std::vector<int> closed;
};

// The first member, 100, was created at `first_created` (0: when cannot be told).
Outcome take_in_all(const std::vector<Listed>& snapshot, std::uint64_t first_created = 1000) {
  Family family({100, first_created, 0});
  Outcome outcome;
  std::map<std::uint32_t, Listed> by_id;
  for (const Listed& listed : snapshot) by_id[listed.id] = listed;
  const auto open = [&](std::uint32_t id) {
    const Listed& listed = by_id.at(id);
    return Family::Opened{listed.opens, listed.created, static_cast<int>(id)};
  };
  const auto close = [&](int handle) { outcome.closed.push_back(handle); };
  for (const Listed& listed : snapshot) family.take_in(listed.id, listed.parent, open, close);
  for (const Family::Member& member : family.members()) outcome.members.push_back(member.id);
  return outcome;
}

TEST(ProcessFamily, FollowsOnlyWhatItsMembersStarted) {
  struct Case {
    const char* name;
    std::vector<Listed> snapshot;
    std::vector<std::uint32_t> members;
    std::vector<int> closed;
    std::uint64_t first_created = 1000;
  };
  const Case cases[] = {
      {"a child and its child",
       {{200, 100, true, 1500}, {300, 200, true, 1600}},
       {100, 200, 300},
       {}},
      {"created in the same tick as its parent", {{200, 100, true, 1000}}, {100, 200}, {}},
      // The id of an earlier process that the first member took over when that one ended.
      {"older than the parent it names: an id used again", {{200, 100, true, 900}}, {100}, {200}},
      {"the grandchild of a reused id is not followed either",
       {{200, 100, true, 900}, {300, 200, true, 1600}},
       {100},
       {200}},
      {"a creation time that cannot be told", {{200, 100, true, 0}}, {100}, {200}},
      {"a process that cannot be opened", {{200, 100, false, 1500}}, {100}, {}},
      {"another program's process", {{200, 7, true, 1500}}, {100}, {}},
      {"parent id 0 (the system's idle process)",
       {{0, 0, true, 1500}, {5, 0, true, 1500}},
       {100},
       {}},
      {"listed twice", {{200, 100, true, 1500}, {200, 100, true, 1500}}, {100, 200}, {}},
      // Any process could name the first one's id: none can be told from a reused one.
      {"the first one's creation time cannot be told", {{200, 100, true, 1500}}, {100}, {}, 0},
  };
  for (const Case& c : cases) {
    const Outcome outcome = take_in_all(c.snapshot, c.first_created);
    EXPECT_EQ(outcome.members, c.members) << c.name;
    EXPECT_EQ(outcome.closed, c.closed) << c.name;
  }
}

}  // namespace
