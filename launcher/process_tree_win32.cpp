// Following the processes that one shell request started, by parent id in Toolhelp snapshots.
// Not a job object: the user's browser would live in it for the rest of its life, and a job
// can break a browser's own sandbox on Windows 7.
#include <windows.h>
// tlhelp32.h needs the types that windows.h declares.
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "handover_rule.h"
#include "process_tree_win32.h"

namespace {

// How often the wait looks for processes that the tree started: nothing tells it when one
// starts another. 50 ms is little against the 0.2 to 2 s that a browser takes to take an
// address, and one look costs a snapshot of the process list.
constexpr DWORD kLookAgainMilliseconds = 50;

// The milliseconds since the tick count `started`; right across the count's wrap, every 49.7
// days.
DWORD since(DWORD started) { return GetTickCount() - started; }

// When `process` was created, in 100 ns units; 0 if that cannot be told.
ULONGLONG creation_time(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The processes of one request. Each one found is held open until the wait ends, so that its
// id is not given to another process while the tree names it as a parent.
class ProcessTree {
 public:
  explicit ProcessTree(HANDLE root) {
    members_.push_back({GetProcessId(root), creation_time(root), root});
  }
  ~ProcessTree() {
    // The first is the caller's.
    for (std::size_t i = 1; i < members_.size(); ++i) CloseHandle(members_[i].handle);
  }
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;

  // A member that is still running, or null once all of them have ended.
  HANDLE running() const {
    for (const Member& member : members_) {
      if (WaitForSingleObject(member.handle, 0) == WAIT_TIMEOUT) return member.handle;
    }
    return nullptr;
  }

  // Waits for each member still running to finish starting, until `longest_ms` have passed
  // since the tick count `started`.
  void wait_until_started(DWORD started, DWORD longest_ms) const {
    for (const Member& member : members_) {
      const DWORD waited = since(started);
      if (waited >= longest_ms) return;
      if (WaitForSingleObject(member.handle, 0) == WAIT_TIMEOUT) {
        WaitForInputIdle(member.handle, longest_ms - waited);
      }
    }
  }

  // Adds every process that a member started; returns whether it found one.
  bool add_children() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool added = false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      const Member* parent = find(entry.th32ParentProcessID);
      if (parent == nullptr || find(entry.th32ProcessID) != nullptr) continue;
      const ULONGLONG parent_created = parent->created;
      const HANDLE handle =
          OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
      if (handle == nullptr) continue;
      // One older than the parent it names had that id from a process that has since ended.
      const ULONGLONG created = creation_time(handle);
      if (created == 0 || created < parent_created) {
        CloseHandle(handle);
        continue;
      }
      members_.push_back({entry.th32ProcessID, created, handle});
      added = true;
    }
    CloseHandle(snapshot);
    return added;
  }

 private:
  struct Member {
    DWORD id;
    ULONGLONG created;
    HANDLE handle;
  };

  const Member* find(DWORD id) const {
    if (id == 0) return nullptr;
    for (const Member& member : members_) {
      if (member.id == id) return &member;
    }
    return nullptr;
  }

  std::vector<Member> members_;
};

}  // namespace

void wait_for_process_tree(HANDLE process, DWORD limit_ms, DWORD starting_limit_ms) {
  using std::chrono::milliseconds;
  const DWORD started = GetTickCount();
  const HandoverBounds bounds{milliseconds(limit_ms), milliseconds(starting_limit_ms)};
  ProcessTree tree(process);
  HandoverSeen seen;
  for (;;) {
    // Looked at before the snapshot: a member that has ended started its children before
    // that, so the snapshot shows those still running.
    const HANDLE running = tree.running();
    const bool grew = tree.add_children();
    seen.group_ended = running == nullptr && !grew;
    const DWORD waited = since(started);
    if (handed_over(seen, milliseconds(waited), bounds)) return;
    if (waited >= limit_ms) {
      // What still runs is a program that the entry started, the browser when it was closed:
      // a browser that is still starting may drop what the next entry hands it. Windows tells
      // when each has finished starting and waits for input, which is its settling.
      tree.wait_until_started(started, static_cast<DWORD>(bounds.longest().count()));
      seen.settled = true;
      continue;
    }
    if (running != nullptr) {
      WaitForSingleObject(running, std::min(limit_ms - waited, kLookAgainMilliseconds));
    }
  }
}
