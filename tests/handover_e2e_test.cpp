// End-to-end tests of the hand-over: each entry's opener, and what it starts, done with before
// the next entry, within the bounds, and reaped.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "group_activity_posix.h"
#include "handover_wait.h"
#include "inet_sockets_posix.h"
#include "run.h"
#include "unread_sockets_posix.h"

namespace {

TEST_F(LauncherTest, StartsEachEntryOnceWhatTheOneBeforeStartedHasEnded) {
  write_file(work() / "websites.txt", "0\nA\nB\nC\n");
  for (const OpenerKind& kind : kOpenerKinds) {
    // Hand-overs that take a while, as a browser's client takes.
    const FakeOpener opener = FakeOpener().sleep_ms(300).child(kind.child);
    clear_records();
    // The case before left its output: the look for the banner must not end at once on it.
    fs::remove(temp_.path() / "out");
    int key_pipe[2];
    ASSERT_EQ(pipe(key_pipe), 0);
    const auto started = std::chrono::steady_clock::now();
    const pid_t launcher = start(Launch().input(key_pipe[0]).opener(opener));
    close(key_pipe[0]);
    const std::string shown = "Opening URL: A\nOpening URL: B\nOpening URL: C\n" + kBanner;
    ASSERT_TRUE(eventually([&] { return read_file(temp_.path() / "out").size() > shown.size(); }))
        << kind.name;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900)) << kind.name;
    EXPECT_EQ(start_order(), (std::vector<std::string>{"A", "B", "C"})) << kind.name;
    EXPECT_FALSE(openers_overlapped()) << kind.name;
    // Orphans of the openers were reaped as they ended: gone, not zombies, while the launcher
    // still waits at its pause, where the system's init cannot have reaped them for it.
    for (const pid_t pid : opener_pids()) {
      EXPECT_EQ(process_state(pid), 0) << kind.name << ": " << pid;
    }
    EXPECT_TRUE(still_running(launcher)) << kind.name;
    ASSERT_EQ(write(key_pipe[1], "k", 1), 1);
    close(key_pipe[1]);
    const Finished result = finish(launcher);
    EXPECT_EQ(result.out, shown + kPrompt) << kind.name;
    EXPECT_EQ(result.exit_status, 0) << kind.name;
  }
}

TEST_F(LauncherTest, GoesOnAtTheBoundAndLeavesAnOpenerThatNeverEndsRunning) {
  write_file(work() / "websites.txt", "0\nA");
  for (const OpenerKind& kind : kOpenerKinds) {
    clear_records();
    std::chrono::steady_clock::duration elapsed{};
    const Finished result =
        run_launcher_timed(elapsed, Launch().opener(FakeOpener().hang().child(kind.child)));
    EXPECT_EQ(result.out, "Opening URL: A\n" + kBanner + kPrompt) << kind.name;
    EXPECT_EQ(result.exit_status, 0) << kind.name;
    // The 5-second bound on the hand-over. A program that sleeps from the start has settled by
    // then, so the bound costs nothing more.
    EXPECT_GE(elapsed, std::chrono::milliseconds(kHandoverLimitMilliseconds)) << kind.name;
    EXPECT_LT(elapsed, std::chrono::milliseconds(kHandoverLimitMilliseconds) + kLoadedMachineMargin)
        << kind.name;
    EXPECT_EQ(opener_records(1), sorted_records({"A"})) << kind.name;
    // Neither was ended or signalled.
    for (const pid_t pid : opener_pids()) {
      const char state = process_state(pid);
      EXPECT_TRUE(state != 0 && state != 'Z') << kind.name << ": " << pid << " in state " << state;
    }
    kill_openers();
  }
}

// Answers the first `calls` callers of the local socket `listening`, the first of them
// `after` from now and the rest at once; gives up on a caller that has not come within a minute.
void answer_calls(int listening, int calls, std::chrono::milliseconds after) {
  std::this_thread::sleep_for(after);
  for (int i = 0; i < calls; ++i) {
    pollfd caller = {listening, POLLIN, 0};
    if (poll(&caller, 1, 60000) != 1) return;
    const int call = accept(listening, nullptr, nullptr);
    char question = 0;
    if (call >= 0 && read(call, &question, 1) == 1 && write(call, "!", 1) == 1) close(call);
  }
}

// An opener that calls a peer which has not read the call (a session bus that has stopped
// answering) sleeps as a program that has started does: its wait goes on past the bound until
// the peer answers, and the next entry starts after that.
TEST_F(LauncherTest, AMemberWaitingOnAPeerThatHasNotReadItsCallKeepsTheWait) {
  if (!unread_sockets().known) {
    GTEST_SKIP() << "the kernel's record of local sockets (sock_diag) cannot be asked here"
                    " (qemu-user passes no such request on)";
  }
  const std::string path = (temp_.path() / "peer").string();
  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 4), 0);
  write_file(work() / "websites.txt", "0\nA\nB\n");
  const std::chrono::milliseconds answered_after(kHandoverLimitMilliseconds + 3000);
  std::thread peer(answer_calls, listening, 2, answered_after);
  std::chrono::steady_clock::duration elapsed{};
  const Finished result = run_launcher_timed(elapsed, Launch().opener(FakeOpener().ask(path)));
  peer.join();
  close(listening);
  EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\n" + kBanner + kPrompt);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(start_order(), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(openers_overlapped());
  // The answer came 3 s past the bound; B's came at once.
  EXPECT_GE(elapsed, answered_after - std::chrono::milliseconds(100));
  EXPECT_LT(elapsed, answered_after + kLoadedMachineMargin);
}

// A member that the launcher may not signal (another user's, such as a browser's set-user-ID
// sandbox helper) is still a member: the wait goes on to the bound, where it has settled.
TEST_F(LauncherTest, AMemberOfAnotherUserKeepsTheWait) {
  if (geteuid() != 0 || !can_become_nobody()) {
    GTEST_SKIP() << "needs root and a user nobody: the member is root's, the launcher nobody's";
  }
  // A set-user-ID root copy of the opener, in folders that nobody may pass through.
  fs::remove(bin() / "xdg-open");
  fs::copy_file(FAKE_OPENER, bin() / "xdg-open");
  fs::permissions(bin() / "xdg-open", fs::perms::set_uid | fs::perms::owner_all |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  for (const fs::path& folder : {temp_.path(), bin(), work()}) {
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  write_file(work() / "websites.txt", "0\nA");
  std::chrono::steady_clock::duration elapsed{};
  const Finished result = run_launcher_timed(
      elapsed, Launch().unprivileged().opener(FakeOpener().child("root").sleep_ms(20000)));
  const std::vector<pid_t> members = opener_pids();
  for (const pid_t pid : members) EXPECT_EQ(process_uid(pid), 0) << pid;
  kill_openers();
  EXPECT_EQ(result.out, "Opening URL: A\n" + kBanner + kPrompt);
  EXPECT_EQ(members.size(), 1u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(kHandoverLimitMilliseconds));
  EXPECT_LT(elapsed, std::chrono::milliseconds(kHandoverLimitMilliseconds) + kLoadedMachineMargin);
}

TEST_F(LauncherTest, LeavesAProgramThatNeverSettlesAtTheLongerBound) {
  write_file(work() / "websites.txt", "0\nA");
  std::chrono::steady_clock::duration elapsed{};
  const Finished result = run_launcher_timed(elapsed, Launch().opener(FakeOpener().busy()));
  EXPECT_EQ(result.out, "Opening URL: A\n" + kBanner + kPrompt);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_GE(elapsed, std::chrono::milliseconds(kStartingLimitMilliseconds));
  EXPECT_LT(elapsed, std::chrono::milliseconds(kStartingLimitMilliseconds) + kLoadedMachineMargin);
  EXPECT_EQ(opener_records(1), sorted_records({"A"}));
  for (const pid_t pid : opener_pids()) {
    const char state = process_state(pid);
    EXPECT_TRUE(state != 0 && state != 'Z') << pid << " in state " << state;
  }
  kill_openers();
}

TEST_F(LauncherTest, EveryEntryReachesABrowserThatIsSlowToStart) {
  struct Case {
    const char* name;
    int starting_ms;  // how long the browser is busy starting
  };
  // Slower than the bound, as a cold Firefox on a busy machine; and quicker, which must not
  // cost the first entry the longer bound.
  const Case cases[] = {{"slow", 8000}, {"quick", 1000}};
  write_file(work() / "websites.txt", "0\nA\nB\nC");
  for (const Case& c : cases) {
    clear_records();
    std::chrono::steady_clock::duration elapsed{};
    const Finished result =
        run_launcher_timed(elapsed, Launch().opener(FakeOpener().browser(c.starting_ms)));
    const std::string browser_pid = read_file(records() / "browser.pid");
    if (!browser_pid.empty()) kill(std::stoi(browser_pid), SIGKILL);
    EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\nOpening URL: C\n" + kBanner + kPrompt)
        << c.name;
    EXPECT_EQ(result.exit_status, 0) << c.name;
    EXPECT_EQ(read_file(records() / "browser.log"), "shown A\nshown B\nshown C\n") << c.name;
    // Over once the browser has settled, half a second after its start, or at the bound.
    const auto settled =
        std::chrono::milliseconds(std::max(kHandoverLimitMilliseconds, c.starting_ms));
    EXPECT_GE(elapsed, settled) << c.name;
    EXPECT_LT(elapsed, settled + std::chrono::milliseconds(500) + kLoadedMachineMargin) << c.name;
  }
}

TEST_F(LauncherTest, AGroupWhoseMembersComeAndGoHasNotSettled) {
  // Every member asleep and no CPU time used, but for 7 s a helper ends as the next starts,
  // so every look sees as many: a program still starting its helpers. Then it sleeps, and
  // settles half a second later.
  write_file(work() / "websites.txt", "0\nA");
  const Finished result = run_launcher(Launch().opener(FakeOpener().churn_ms(7000)));
  const auto ended = std::chrono::steady_clock::now();
  const std::optional<std::chrono::steady_clock::time_point> churned = stamp("churned");
  kill_openers();
  EXPECT_EQ(result.out, "Opening URL: A\n" + kBanner + kPrompt);
  ASSERT_TRUE(churned) << "the wait ended while the opener's group was still changing";
  // Timed from the last member's end, so a slow start of the opener on a loaded machine cannot
  // count. A look is dated as it starts, and reads the members up to a look's interval later.
  const auto waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *churned);
  EXPECT_GE(waited_ms.count(), (GroupActivity::kQuiet - kLookEvery).count());
  EXPECT_LT(waited_ms.count(), (GroupActivity::kQuiet + kLoadedMachineMargin).count());
}

// A connection to `port` on 127.0.0.1 from the test's own process, outside every opener's group.
int connect_from_outside(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

// A member that connects to the entry's host and port, or holds its file open, has taken it:
// the wait ends at the next look or two, long before the 5 s it would take the quiet group.
TEST_F(LauncherTest, AMemberThatTakesTheEntryEndsItsWait) {
  if (!inet_sockets_to(1).known) {
    GTEST_SKIP() << "the kernel's record of Internet sockets (sock_diag) cannot be asked here"
                    " (qemu-user passes no such request on)";
  }
  const LoopbackPort server;
  ASSERT_NE(server.port(), 0);
  write_file(work() / "notes.txt", "a document");
  write_file(work() / "my notes.txt", "another document");
  fs::create_symlink(work() / "notes.txt", temp_.path() / "link to notes");
  struct Case {
    const char* name;
    std::string entry;
    std::string take;
  };
  const Case cases[] = {
      {"an address by number", "http://127.0.0.1:" + server.text() + "/page", "connect:"},
      {"an address by name, with a user", "https://someone@LocalHost:" + server.text() + "/?q#f",
       "connect:"},
      // Opened through a link and an absolute path: the same file.
      {"a relative path", "notes.txt", "open:" + (temp_.path() / "link to notes").string()},
      {"a file URL", "file://" + (work() / "my%20notes.txt").string(),
       "open:" + (work() / "my notes.txt").string()},
  };
  for (const Case& c : cases) {
    clear_records();
    write_file(work() / "websites.txt", "0\n" + c.entry);
    const std::string take = c.take == "connect:" ? c.take + server.text() : c.take;
    const Finished result = run_launcher(Launch().opener(FakeOpener().take(take, 1000)));
    const auto ended = std::chrono::steady_clock::now();
    const std::optional<std::chrono::steady_clock::time_point> taken = stamp("taken");
    kill_openers();
    EXPECT_EQ(result.out, "Opening URL: " + c.entry + "\n" + kBanner + kPrompt) << c.name;
    ASSERT_TRUE(taken) << c.name << ": the wait ended before the entry was taken";
    // Seen at the next look; an open file at the look after, once it is still held.
    const auto waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *taken);
    EXPECT_GE(waited_ms.count(), 0) << c.name;
    EXPECT_LT(waited_ms.count(), (2 * kLookEvery + kLoadedMachineMargin).count()) << c.name;
  }
}

// What only looks like the entry taken leaves the quiet group to the bound.
TEST_F(LauncherTest, WhatDoesNotTakeTheEntryLeavesItsWaitToTheBound) {
  if (!inet_sockets_to(1).known) {
    GTEST_SKIP() << "the kernel's record of Internet sockets (sock_diag) cannot be asked here"
                    " (qemu-user passes no such request on)";
  }
  const LoopbackPort server;
  const LoopbackPort other;
  ASSERT_NE(server.port(), 0);
  ASSERT_NE(other.port(), 0);
  write_file(work() / "notes.txt", "a document");
  write_file(work() / "other.txt", "another document");
  const std::string address = "http://127.0.0.1:" + server.text() + "/";
  // Held by the test all along: a connection of a process outside the group.
  const int outside = connect_from_outside(server.port());
  ASSERT_GE(outside, 0);
  struct Case {
    const char* name;
    std::string entry;
    FakeOpener opener;
  };
  const Case cases[] = {
      {"the host on another port", address, FakeOpener().take("connect:" + other.text(), 500)},
      {"the host's port from outside the group", address, FakeOpener().hang()},
      {"the file read and closed at once", "notes.txt",
       FakeOpener().take("glance:" + (work() / "notes.txt").string(), 500)},
      {"another file held", "notes.txt",
       FakeOpener().take("open:" + (work() / "other.txt").string(), 500)},
  };
  for (const Case& c : cases) {
    clear_records();
    write_file(work() / "websites.txt", "0\n" + c.entry);
    std::chrono::steady_clock::duration elapsed{};
    const Finished result = run_launcher_timed(elapsed, Launch().opener(c.opener));
    kill_openers();
    EXPECT_EQ(result.out, "Opening URL: " + c.entry + "\n" + kBanner + kPrompt) << c.name;
    EXPECT_GE(elapsed, std::chrono::milliseconds(kHandoverLimitMilliseconds)) << c.name;
    EXPECT_LT(elapsed, std::chrono::milliseconds(kHandoverLimitMilliseconds) + kLoadedMachineMargin)
        << c.name;
  }
  close(outside);
}

TEST_F(LauncherTest, DoesNotWaitForAProcessThatLeavesTheOpenersGroup) {
  // Children that start a session of their own at once and live on, as Firefox's crash helper.
  write_file(work() / "websites.txt", "0\nA\nB");
  std::chrono::steady_clock::duration elapsed{};
  const Finished result =
      run_launcher_timed(elapsed, Launch().opener(FakeOpener().child("leave").hang()));
  EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\n" + kBanner + kPrompt);
  EXPECT_EQ(result.exit_status, 0);
  // Waiting for either child would take the whole bound of 5 s.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_EQ(opener_records(2), sorted_records({"A", "B"}));
  for (const pid_t pid : opener_pids()) {
    const char state = process_state(pid);
    EXPECT_TRUE(state != 0 && state != 'Z') << pid << " in state " << state;
  }
  kill_openers();
}

TEST_F(LauncherTest, WhatAnEarlierEntryLeftRunningDoesNotHoldTheNextOne) {
  // A's child lives on, as the browser that a first entry starts; B's and C's hand over in 300 ms.
  write_file(work() / "websites.txt", "0\nA\nB\nC");
  std::chrono::steady_clock::duration elapsed{};
  const Finished result = run_launcher_timed(
      elapsed, Launch().opener(FakeOpener().child("stay").hang_on("A").sleep_ms(300)));
  EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\nOpening URL: C\n" + kBanner + kPrompt);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(start_order(), (std::vector<std::string>{"A", "B", "C"}));
  // A's bound of 5 s and B's and C's hand-overs; A's child holding B and C would add 5 s each.
  EXPECT_GE(elapsed, std::chrono::milliseconds(5600));
  EXPECT_LT(elapsed, std::chrono::seconds(15));
  kill_openers();
}

TEST_F(LauncherTest, HandsOverALongListOnceEachAndLeavesNoZombiesAtThePause) {
  std::string echoes;
  const std::vector<std::string> entries = write_numbered_list(300, echoes);
  int key_pipe[2];
  ASSERT_EQ(pipe(key_pipe), 0);
  const pid_t launcher = start(Launch().input(key_pipe[0]));
  close(key_pipe[0]);
  ASSERT_EQ(opener_records(entries.size()), sorted_records(entries));

  // The launcher now sits in its pause; each opener either disappears or stays its zombie. A
  // number that the system has since given to another program's process (it counts to 32768
  // on many machines, and a build beside the test goes through them fast) is no opener.
  const auto opener_left = [launcher](pid_t pid) {
    const std::optional<ProcessStat> stat = process_stat(pid);
    return stat && stat->parent == launcher ? stat->state : 0;
  };
  std::vector<std::string> zombies;
  for (const pid_t pid : opener_pids()) {
    eventually([&] { return opener_left(pid) == 0 || opener_left(pid) == 'Z'; });
    const char state = opener_left(pid);
    if (state != 0) zombies.push_back(std::to_string(pid) + " in state " + state);
  }
  EXPECT_EQ(zombies, std::vector<std::string>{});
  EXPECT_EQ(start_order(), entries);
  EXPECT_FALSE(openers_overlapped());

  ASSERT_EQ(write(key_pipe[1], "k", 1), 1);
  close(key_pipe[1]);
  const Finished result = finish(launcher);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, echoes + kBanner + kPrompt);
}

TEST_F(LauncherTest, AnOpenerAndItsChildThatEndInOneInstantAreBothReaped) {
  // Their two ends may come as one signal to the launcher, which must reap both; a zombie left
  // in the group would hold its entry to the bound.
  std::string echoes;
  const std::vector<std::string> entries = write_numbered_list(10, echoes);
  int key_pipe[2];
  ASSERT_EQ(pipe(key_pipe), 0);
  const auto started = std::chrono::steady_clock::now();
  const pid_t launcher = start(Launch().input(key_pipe[0]).opener(FakeOpener().end_together()));
  close(key_pipe[0]);
  // The prompt's line ends once the key has come.
  const fs::path out = temp_.path() / "out";
  const std::string prompt = kPrompt.substr(0, kPrompt.find('\n'));
  ASSERT_TRUE(eventually([&] { return read_file(out).find(prompt) != std::string::npos; },
                         std::chrono::seconds(60)))
      << read_file(out);
  const auto paused = std::chrono::steady_clock::now();
  std::vector<std::string> zombies;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<ProcessStat> stat = process_stat(std::stoi(name));
    if (stat && stat->parent == launcher && stat->state == 'Z') zombies.push_back(name);
  }
  ASSERT_EQ(write(key_pipe[1], "k", 1), 1);
  close(key_pipe[1]);
  const Finished result = finish(launcher);
  EXPECT_EQ(result.out, echoes + kBanner + kPrompt);
  EXPECT_EQ(zombies, std::vector<std::string>{});
  EXPECT_EQ(opener_records(entries.size()), sorted_records(entries));
  EXPECT_LT(paused - started, std::chrono::milliseconds(kHandoverLimitMilliseconds));
}

TEST_F(LauncherTest, AnOpenerThatEndsAfterTheBoundIsReapedDuringThePause) {
  write_file(work() / "websites.txt", "0\nA\n");
  for (const OpenerKind& kind : kOpenerKinds) {
    clear_records();
    int key_pipe[2];
    ASSERT_EQ(pipe(key_pipe), 0);
    const pid_t launcher =
        start(Launch().input(key_pipe[0]).opener(FakeOpener().sleep_ms(6500).child(kind.child)));
    close(key_pipe[0]);
    ASSERT_EQ(opener_records(1), sorted_records({"A"})) << kind.name;
    const pid_t opener = opener_pids().at(0);
    if (*kind.child != '\0') {
      // Once its opener has ended, the child is the launcher's to reap, not the system's init's,
      // which may get round to it late.
      eventually([&] { return parent_of(opener) == launcher; });
      EXPECT_EQ(parent_of(opener), launcher) << kind.name;
    }
    // Gone, not a zombie, while the launcher waits for its key.
    EXPECT_TRUE(eventually([&] { return process_state(opener) == 0; }, std::chrono::seconds(30)))
        << kind.name;
    EXPECT_TRUE(still_running(launcher)) << kind.name;
    EXPECT_EQ(read_file(temp_.path() / "out"),
              "Opening URL: A\n" + kBanner + kPrompt.substr(0, kPrompt.size() - 1))
        << kind.name;
    ASSERT_EQ(write(key_pipe[1], "k", 1), 1);
    close(key_pipe[1]);
    EXPECT_EQ(finish(launcher).exit_status, 0) << kind.name;
  }
}

}  // namespace
