// Following the processes that one shell request started, by parent id in Toolhelp snapshots.
// Not a job object: the user's browser would live in it for the rest of its life, and a job
// can break a browser's own sandbox on Windows 7.
#include <windows.h>
// tlhelp32.h needs the types that windows.h declares.
#include <tlhelp32.h>

#include <chrono>

#include "handover_rule.h"
#include "handover_wait.h"
#include "process_family.h"
#include "process_tree_win32.h"
#include "wait_pieces.h"

namespace {

using std::chrono::milliseconds;

// How often the wait looks for processes that the tree started: nothing tells it when one
// starts another. 50 ms is little against the 0.2 to 2 s that a browser takes to take an
// address, and one look costs a snapshot of the process list.
constexpr milliseconds kLookAgain{50};

// When `process` was created, in 100 ns units; 0 if that cannot be told.
ULONGLONG creation_time(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The processes of one request, as the hand-over wait looks at them. Each one found is held
// open until the wait ends, so that its id is not given to another process while the tree
// names it as a parent.
class TreeWatch final : public HandoverWatch {
 public:
  TreeWatch(HANDLE root, milliseconds longest)
      : family_({GetProcessId(root), creation_time(root), root}), longest_(now() + longest) {}
  ~TreeWatch() override {
    // The first is the caller's.
    const auto& members = family_.members();
    for (std::size_t i = 1; i < members.size(); ++i) CloseHandle(members[i].handle);
  }
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

  // The tick count, the clock that every Windows version has, from the watch's start on:
  // right across the count's wrap, every 49.7 days.
  Clock::time_point now() override {
    return Clock::time_point() + milliseconds(GetTickCount() - started_);
  }

  bool ended() override {
    // Looked at before the snapshot: a member that has ended started its children before
    // that, so the snapshot shows those still running.
    running_ = running();
    const bool grew = add_children();
    return running_ == nullptr && !grew;
  }

  // No look at windows here: WaitForInputIdle tells when a program has started.
  bool window_shown() override { return false; }
  bool window_kind_told() override { return true; }
  bool starting() override { return false; }
  // Nor at sockets or open files, which no Windows call ties to processes cheaply.
  bool reached() override { return false; }
  bool watches_reach() override { return false; }
  void look(Clock::time_point, bool) override {}

  // What still runs is a program that the entry started, the browser when it was closed: a
  // browser that is still starting may drop what the next entry hands it. Windows tells when
  // each has finished starting and waits for input (a console program: at once), which is its
  // settling.
  bool settled(Clock::time_point) override {
    for (const auto& member : family_.members()) {
      const DWORD left = milliseconds_until(longest_);
      if (left == 0) break;
      if (WaitForSingleObject(member.handle, 0) == WAIT_TIMEOUT) {
        WaitForInputIdle(member.handle, left);
      }
    }
    return true;
  }

  // WaitForInputIdle tells at once, with no quiet spell to look for first.
  std::chrono::milliseconds settle_time() const override { return milliseconds(0); }

  Clock::time_point recheck_by(Clock::time_point now) override { return now + kLookAgain; }

  // A member's end wakes the wait; with none running, the children just found are looked at
  // at once.
  void sleep_until(Clock::time_point wake) override {
    if (running_ != nullptr) WaitForSingleObject(running_, milliseconds_until(wake));
  }

 private:
  // The milliseconds from now to `deadline`, for a call that takes a DWORD; 0 once it has
  // passed.
  DWORD milliseconds_until(Clock::time_point deadline) {
    return static_cast<DWORD>(::milliseconds_until(now(), deadline));
  }

  // A member that is still running, or null once all of them have ended.
  HANDLE running() const {
    for (const auto& member : family_.members()) {
      if (WaitForSingleObject(member.handle, 0) == WAIT_TIMEOUT) return member.handle;
    }
    return nullptr;
  }

  // Adds every process that a member started; returns whether it found one.
  bool add_children() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const auto open = [](std::uint32_t id) {
      const HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
      return Family::Opened{handle != nullptr, handle ? creation_time(handle) : 0, handle};
    };
    const auto close = [](HANDLE handle) { CloseHandle(handle); };
    bool added = false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      added = family_.take_in(entry.th32ProcessID, entry.th32ParentProcessID, open, close) || added;
    }
    CloseHandle(snapshot);
    return added;
  }

  using Family = ProcessFamily<HANDLE>;
  DWORD started_ = GetTickCount();
  Family family_;
  Clock::time_point longest_;
  HANDLE running_ = nullptr;  // a member running at the last look
};

}  // namespace

void wait_for_process_tree(HANDLE process, const HandoverBounds& bounds) {
  TreeWatch watch(process, bounds.longest());
  wait_until_handed_over(watch, bounds);
}
