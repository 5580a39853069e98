// End-to-end tests: the built launcher in a temporary folder, with a recording fake opener
// first on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "contact.h"
#include "run.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kBanner = "\nCreated By: Quorvane\nContact @ "s + kContact + "\n\n";
const std::string kPrompt = "Press any key to continue . . . \n";
const std::string kMissing =
    "Could not read website file; Are you missing a 'websites.txt' file?\n";

struct Finished {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// One launcher process: its own working folder, a fake opener on PATH, output to files.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work());
    fs::create_directories(bin());
    fs::create_directories(records());
    fs::create_symlink(FAKE_OPENER, bin() / "xdg-open");
  }

  fs::path work() const { return temp_.path() / "work"; }
  fs::path bin() const { return temp_.path() / "bin"; }
  fs::path records() const { return temp_.path() / "records"; }

  // Starts the launcher with `input` as its standard input, in a process group of its own, and
  // returns its process id. `wrapper` is a command to run it under, such as a tracer; `output`
  // replaces the file that standard output goes to.
  pid_t start(int input, const std::string& path = "", std::vector<const char*> wrapper = {},
              int output = -1) {
    const std::string search_path = path.empty() ? bin().string() + ":/usr/bin:/bin" : path;
    wrapper.insert(wrapper.end(), {LAUNCHER_BINARY, "--ignored-argument", nullptr});
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      // As from an interactive shell, whatever ignores these in the test's own parent.
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      const int out =
          output >= 0 ? output
                      : open((temp_.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open((temp_.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (chdir(work().c_str()) != 0 || dup2(input, 0) < 0 || dup2(out, 1) < 0 ||
          dup2(err, 2) < 0) {
        _exit(120);
      }
      setenv("PATH", search_path.c_str(), 1);
      setenv("FAKE_OPENER_RECORDS", records().c_str(), 1);
      execv(wrapper[0], const_cast<char* const*>(wrapper.data()));
      _exit(121);
    }
    return pid;
  }

  Finished finish(pid_t pid) {
    Finished result;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(temp_.path() / "out");
    result.err = read_file(temp_.path() / "err");
    return result;
  }

  // Runs the launcher to its end with standard input from /dev/null.
  Finished run_launcher(const std::string& path = "") {
    const int null_input = open("/dev/null", O_RDONLY);
    const pid_t pid = start(null_input, path);
    close(null_input);
    return finish(pid);
  }

  // Runs the launcher as run_launcher does, and sets `elapsed` to how long that took.
  Finished run_launcher_timed(std::chrono::steady_clock::duration& elapsed) {
    const auto started = std::chrono::steady_clock::now();
    Finished result = run_launcher();
    elapsed = std::chrono::steady_clock::now() - started;
    return result;
  }

  // Empties the fake opener's record folder, for the next case of a table.
  void clear_records() {
    fs::remove_all(records());
    fs::create_directories(records());
  }

  // The records of the fake opener, sorted: openers run side by side, so they may finish in
  // any order. Waits for `expected` of them, since the launcher does not wait for its openers.
  std::vector<std::string> opener_records(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<fs::path> found;
    for (;;) {
      found.clear();
      for (const fs::directory_entry& entry : fs::directory_iterator(records())) {
        if (entry.path().extension() == ".rec") found.push_back(entry.path());
      }
      if (found.size() >= expected || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> records;
    for (const fs::path& path : found) records.push_back(read_file(path));
    std::sort(records.begin(), records.end());
    return records;
  }

  // Writes a list of `count` numbered addresses with delay 0; returns them, and sets `echoes`
  // to the lines the launcher writes for them.
  std::vector<std::string> write_numbered_list(int count, std::string& echoes) {
    std::string list = "0\n";
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back("https://example.com/" + std::to_string(i));
      list += entries.back() + "\n";
      echoes += "Opening URL: " + entries.back() + "\n";
    }
    write_file(work() / "websites.txt", list);
    return entries;
  }

  // The process ids of the openers that left a record.
  std::vector<std::string> opener_pids() {
    std::vector<std::string> pids;
    for (const fs::directory_entry& entry : fs::directory_iterator(records())) {
      if (entry.path().extension() == ".rec") pids.push_back(entry.path().stem().string());
    }
    return pids;
  }

  // Ends every opener that left a record, such as those asked to hang.
  void kill_openers() {
    for (const std::string& pid : opener_pids()) kill(std::stoi(pid), SIGKILL);
  }

  // The openers' first arguments in the order the openers started.
  std::vector<std::string> start_order() {
    const std::string order = read_file(records() / "order");
    std::vector<std::string> entries;
    for (std::size_t at = 0, end = 0; (end = order.find('\0', at)) != std::string::npos;
         at = end + 1) {
      entries.push_back(order.substr(at, end - at));
    }
    return entries;
  }

  // Whether an opener started while another one was still running.
  bool openers_overlapped() {
    for (const fs::directory_entry& entry : fs::directory_iterator(records())) {
      if (entry.path().extension() == ".overlap") return true;
    }
    return false;
  }

  TempDir temp_;
};

std::string record_of(const std::string& entry) {
  return "streams=null session=own fds=0,1,2 ignored=none\n" + entry + '\0';
}

std::vector<std::string> sorted_records(const std::vector<std::string>& entries) {
  std::vector<std::string> records;
  for (const std::string& entry : entries) records.push_back(record_of(entry));
  std::sort(records.begin(), records.end());
  return records;
}

TEST_F(LauncherTest, HandsEveryEntryToTheOpenerAsOneUnchangedArgument) {
  const std::vector<std::string> entries = {
      "https://example.com/a?x=1&y=2",
      "  spaced entry\twith tab  ",
      "quotes \"double\" and 'single'",
      "$(touch pwned); touch pwned2 & echo | cat `touch pwned3`",
      "caf\xC3\xA9 \xFF\x80 bytes",
      "lone\rreturn",
      "",
  };
  std::string list = "0\r\n";
  for (const std::string& entry : entries) list += entry + "\r\n";
  write_file(work() / "websites.txt", list);

  const Finished result = run_launcher();

  std::string expected_out;
  for (const std::string& entry : entries) expected_out += "Opening URL: " + entry + "\n";
  EXPECT_EQ(result.out, expected_out + kBanner + kPrompt);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(opener_records(entries.size()), sorted_records(entries));
  for (const char* name : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(work() / name)) << name;
  }
}

TEST_F(LauncherTest, EndsAtTheLastLineWithoutAPhantomEntry) {
  struct Case {
    const char* list;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"0\nA\nB\n", {"A", "B"}},
      {"0\nA\nB", {"A", "B"}},
      {"0\n", {}},
      {"0\nA\n\x1aIgnored\n", {"A"}},
  };
  for (const Case& c : cases) {
    clear_records();
    write_file(work() / "websites.txt", c.list);
    const Finished result = run_launcher();
    std::string expected_out;
    for (const std::string& entry : c.entries) expected_out += "Opening URL: " + entry + "\n";
    EXPECT_EQ(result.out, expected_out + kBanner + kPrompt) << c.list;
    EXPECT_EQ(result.exit_status, 0) << c.list;
    EXPECT_EQ(opener_records(c.entries.size()), sorted_records(c.entries)) << c.list;
  }
}

TEST_F(LauncherTest, ReportsAListThatCannotBeOpenedAndExitsWith1) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& list);
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"a directory", [](const fs::path& list) { fs::create_directory(list); }},
      {"a dangling link", [](const fs::path& list) { fs::create_symlink("nowhere", list); }},
      {"a link to itself", [](const fs::path& list) { fs::create_symlink("websites.txt", list); }},
      {"unreadable",
       [](const fs::path& list) {
         write_file(list, "0\nA\n");
         fs::permissions(list, fs::perms::none);
       }},
  };
  for (const Case& c : cases) {
    // Permissions do not stop root.
    if (std::string(c.name) == "unreadable" && geteuid() == 0) continue;
    fs::remove_all(work() / "websites.txt");
    c.make(work() / "websites.txt");
    const Finished result = run_launcher();
    EXPECT_EQ(result.out, kMissing + kPrompt) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.exit_status, 1) << c.name;
  }
  EXPECT_TRUE(opener_records(0).empty());
}

TEST_F(LauncherTest, ReportsAReadErrorAndExitsWith1) {
  // Reading a process's memory from offset 0 fails with an I/O error once the file is open.
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
  fs::create_symlink("/proc/self/mem", work() / "websites.txt");
  const Finished result = run_launcher();
  EXPECT_EQ(result.out, "An error occurred. Please try later\n" + kBanner + kPrompt);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 1);
}

TEST_F(LauncherTest, CarriesOnWhenNoOpenerCanBeStarted) {
  write_file(work() / "websites.txt", "0\nA\nB\n");
  const Finished result = run_launcher(records().string());
  EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\n" + kBanner + kPrompt);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

// The fields of /proc/PID/stat after the process's name ("S 1234 ..."), or "" once the process
// is gone, also when it ends while it is being read.
std::string stat_fields(const std::string& pid) {
  const int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[512];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  close(fd);
  const std::string stat(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
  const std::size_t name_end = stat.rfind(") ");
  return name_end == std::string::npos ? "" : stat.substr(name_end + 2);
}

// The state letter of a process ('Z' for one that ended but was never reaped), or 0 once it is
// gone.
char process_state(const std::string& pid) {
  const std::string fields = stat_fields(pid);
  return fields.empty() ? 0 : fields[0];
}

// The process id of a process's parent, or 0 once it is gone.
pid_t parent_of(const std::string& pid) {
  const std::string fields = stat_fields(pid);
  return fields.size() > 2 ? std::atoi(fields.c_str() + 2) : 0;
}

// How a fake opener hands its entry over: itself, or through a child that it starts in its own
// process group before it ends at once, as a desktop's opener starts the browser's client.
struct OpenerKind {
  const char* name;
  const char* child;  // FAKE_OPENER_CHILD: empty for none
};
const OpenerKind kOpenerKinds[] = {{"the opener itself", ""}, {"a child it leaves", "stay"}};

TEST_F(LauncherTest, StartsEachEntryOnceWhatTheOneBeforeStartedHasEnded) {
  // Hand-overs that take a while, as a browser's client takes.
  const ScopedEnvironmentVariable slow_openers("FAKE_OPENER_SLEEP_MS", "300");
  write_file(work() / "websites.txt", "0\nA\nB\nC\n");
  for (const OpenerKind& kind : kOpenerKinds) {
    const ScopedEnvironmentVariable child("FAKE_OPENER_CHILD", kind.child);
    clear_records();
    std::chrono::steady_clock::duration elapsed{};
    const Finished result = run_launcher_timed(elapsed);
    EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\nOpening URL: C\n" + kBanner + kPrompt)
        << kind.name;
    EXPECT_EQ(result.exit_status, 0) << kind.name;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900)) << kind.name;
    EXPECT_EQ(start_order(), (std::vector<std::string>{"A", "B", "C"})) << kind.name;
    EXPECT_FALSE(openers_overlapped()) << kind.name;
    // Orphans of the openers were reaped as they ended, during the run.
    for (const std::string& pid : opener_pids()) {
      EXPECT_EQ(process_state(pid), 0) << kind.name << ": " << pid;
    }
  }
}

TEST_F(LauncherTest, GoesOnAtTheBoundAndLeavesAnOpenerThatNeverEndsRunning) {
  const ScopedEnvironmentVariable hanging_openers("FAKE_OPENER_HANG", "1");
  write_file(work() / "websites.txt", "1\nA\nB");
  for (const OpenerKind& kind : kOpenerKinds) {
    const ScopedEnvironmentVariable child("FAKE_OPENER_CHILD", kind.child);
    clear_records();
    std::chrono::steady_clock::duration elapsed{};
    const Finished result = run_launcher_timed(elapsed);
    EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\n" + kBanner + kPrompt) << kind.name;
    EXPECT_EQ(result.exit_status, 0) << kind.name;
    // The 5-second bound on each hand-over, then the delay; a program that sleeps from the
    // start has settled by then and is not waited for past the bound.
    EXPECT_GE(elapsed, std::chrono::seconds(12)) << kind.name;
    EXPECT_LT(elapsed, std::chrono::seconds(15)) << kind.name;
    EXPECT_EQ(opener_records(2), sorted_records({"A", "B"})) << kind.name;
    EXPECT_EQ(start_order(), (std::vector<std::string>{"A", "B"})) << kind.name;
    // Neither was ended or signalled.
    for (const std::string& pid : opener_pids()) {
      const char state = process_state(pid);
      EXPECT_TRUE(state != 0 && state != 'Z') << kind.name << ": " << pid << " in state " << state;
    }
    kill_openers();
  }
}

TEST_F(LauncherTest, LeavesAProgramThatNeverSettlesAtTheLongerBound) {
  const ScopedEnvironmentVariable busy_opener("FAKE_OPENER_BUSY", "1");
  write_file(work() / "websites.txt", "0\nA");
  std::chrono::steady_clock::duration elapsed{};
  const Finished result = run_launcher_timed(elapsed);
  EXPECT_EQ(result.out, "Opening URL: A\n" + kBanner + kPrompt);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_GE(elapsed, std::chrono::milliseconds(kStartingLimitMilliseconds));
  EXPECT_EQ(opener_records(1), sorted_records({"A"}));
  for (const std::string& pid : opener_pids()) {
    const char state = process_state(pid);
    EXPECT_TRUE(state != 0 && state != 'Z') << pid << " in state " << state;
  }
  kill_openers();
}

TEST_F(LauncherTest, EveryEntryReachesABrowserThatIsSlowToStart) {
  struct Case {
    const char* name;
    const char* starting_ms;  // how long the browser is busy starting
  };
  // Slower than the bound, as a cold Firefox on a busy machine; and quicker, which must cost
  // the first entry little more than the bound.
  const Case cases[] = {{"slow", "8000"}, {"quick", "1000"}};
  write_file(work() / "websites.txt", "0\nA\nB\nC");
  for (const Case& c : cases) {
    clear_records();
    const ScopedEnvironmentVariable browser("FAKE_OPENER_BROWSER", c.starting_ms);
    std::chrono::steady_clock::duration elapsed{};
    const Finished result = run_launcher_timed(elapsed);
    const std::string browser_pid = read_file(records() / "browser.pid");
    if (!browser_pid.empty()) kill(std::stoi(browser_pid), SIGKILL);
    EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\nOpening URL: C\n" + kBanner + kPrompt)
        << c.name;
    EXPECT_EQ(result.exit_status, 0) << c.name;
    EXPECT_EQ(read_file(records() / "browser.log"), "shown A\nshown B\nshown C\n") << c.name;
    EXPECT_GE(elapsed, std::chrono::milliseconds(
                           std::max(kHandoverLimitMilliseconds, std::atoi(c.starting_ms))))
        << c.name;
    if (std::string(c.name) == "quick") {
      EXPECT_LT(elapsed, std::chrono::milliseconds(kHandoverLimitMilliseconds + 3000));
    }
  }
}

TEST_F(LauncherTest, DoesNotWaitForAProcessThatLeavesTheOpenersGroup) {
  // Children that start a session of their own at once and live on, as Firefox's crash helper.
  const ScopedEnvironmentVariable leaving_children("FAKE_OPENER_CHILD", "leave");
  const ScopedEnvironmentVariable hanging_children("FAKE_OPENER_HANG", "1");
  write_file(work() / "websites.txt", "0\nA\nB");
  std::chrono::steady_clock::duration elapsed{};
  const Finished result = run_launcher_timed(elapsed);
  EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\n" + kBanner + kPrompt);
  EXPECT_EQ(result.exit_status, 0);
  // Waiting for either child would take the whole bound of 5 s.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_EQ(opener_records(2), sorted_records({"A", "B"}));
  for (const std::string& pid : opener_pids()) {
    const char state = process_state(pid);
    EXPECT_TRUE(state != 0 && state != 'Z') << pid << " in state " << state;
  }
  kill_openers();
}

TEST_F(LauncherTest, WhatAnEarlierEntryLeftRunningDoesNotHoldTheNextOne) {
  // A's child lives on, as the browser that a first entry starts; B's and C's hand over in 300 ms.
  const ScopedEnvironmentVariable children("FAKE_OPENER_CHILD", "stay");
  const ScopedEnvironmentVariable first_hangs("FAKE_OPENER_HANG_ON", "A");
  const ScopedEnvironmentVariable slow_children("FAKE_OPENER_SLEEP_MS", "300");
  write_file(work() / "websites.txt", "0\nA\nB\nC");
  std::chrono::steady_clock::duration elapsed{};
  const Finished result = run_launcher_timed(elapsed);
  EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\nOpening URL: C\n" + kBanner + kPrompt);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(start_order(), (std::vector<std::string>{"A", "B", "C"}));
  // A's bound of 5 s and B's and C's hand-overs; A's child holding B or C would add 5 s each.
  EXPECT_GE(elapsed, std::chrono::milliseconds(5600));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  kill_openers();
}

TEST_F(LauncherTest, HandsOverALongListOnceEachAndLeavesNoZombiesAtThePause) {
  std::string echoes;
  const std::vector<std::string> entries = write_numbered_list(5000, echoes);
  int key_pipe[2];
  ASSERT_EQ(pipe(key_pipe), 0);
  const pid_t launcher = start(key_pipe[0]);
  close(key_pipe[0]);
  ASSERT_EQ(opener_records(entries.size()), sorted_records(entries));

  // The launcher now sits in its pause; each opener either disappears or stays a zombie.
  std::vector<std::string> zombies;
  for (const fs::directory_entry& entry : fs::directory_iterator(records())) {
    const std::string pid = entry.path().stem().string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char state = process_state(pid);
    while (state != 0 && state != 'Z' && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      state = process_state(pid);
    }
    if (state != 0) zombies.push_back(pid + " in state " + state);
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

// True while the child has not ended; it is left to be waited for.
bool still_running(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

TEST_F(LauncherTest, AnOpenerThatEndsAfterTheBoundIsReapedDuringThePause) {
  const ScopedEnvironmentVariable late_opener("FAKE_OPENER_SLEEP_MS", "6500");
  write_file(work() / "websites.txt", "0\nA\n");
  for (const OpenerKind& kind : kOpenerKinds) {
    const ScopedEnvironmentVariable child("FAKE_OPENER_CHILD", kind.child);
    clear_records();
    int key_pipe[2];
    ASSERT_EQ(pipe(key_pipe), 0);
    const pid_t launcher = start(key_pipe[0]);
    close(key_pipe[0]);
    ASSERT_EQ(opener_records(1), sorted_records({"A"})) << kind.name;
    const std::string opener = opener_pids().at(0);
    if (*kind.child != '\0') {
      // Once its opener has ended, the child is the launcher's to reap, not the system's init's,
      // which may get round to it late.
      const auto orphaned = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (parent_of(opener) != launcher && std::chrono::steady_clock::now() < orphaned) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(parent_of(opener), launcher) << kind.name;
    }
    // Gone, not a zombie, while the launcher waits for its key.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (process_state(opener) != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(process_state(opener), 0) << kind.name;
    EXPECT_TRUE(still_running(launcher)) << kind.name;
    EXPECT_EQ(read_file(temp_.path() / "out"),
              "Opening URL: A\n" + kBanner + kPrompt.substr(0, kPrompt.size() - 1))
        << kind.name;
    ASSERT_EQ(write(key_pipe[1], "k", 1), 1);
    close(key_pipe[1]);
    EXPECT_EQ(finish(launcher).exit_status, 0) << kind.name;
  }
}

TEST_F(LauncherTest, HandsTheOpenerOnlyTheThreeStandardDescriptors) {
  // As a script might leave them: a pipe and a lock file, at low and high numbers.
  int script_pipe[2];
  ASSERT_EQ(pipe(script_pipe), 0);
  const int lock_file = open((temp_.path() / "lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(dup2(script_pipe[1], 200), 200);
  ASSERT_EQ(dup2(lock_file, 1000), 1000);
  write_file(work() / "websites.txt", "0\nA\n");
  // An opener that lives on, as a browser does.
  const ScopedEnvironmentVariable hanging_opener("FAKE_OPENER_HANG", "1");
  const int null_input = open("/dev/null", O_RDONLY);
  const pid_t launcher = start(null_input);
  for (const int fd : {null_input, script_pipe[1], lock_file, 200, 1000}) close(fd);
  const Finished result = finish(launcher);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(opener_records(1), sorted_records({"A"}));
  // With the launcher gone, the script's pipe ends: the opener holds no end of it.
  pollfd ended = {script_pipe[0], POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 5000), 1);
  EXPECT_NE(ended.revents & POLLHUP, 0);
  close(script_pipe[0]);
  kill_openers();
}

TEST_F(LauncherTest, StartsTheOpenerWithEverySignalAtItsDefault) {
  // As `nohup launcher &` would start it, with a blocked signal on top.
  const int ignored[] = {SIGHUP, SIGQUIT, SIGUSR1, SIGTTOU};
  for (const int signal_number : ignored) signal(signal_number, SIG_IGN);
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigprocmask(SIG_BLOCK, &blocked, &before);
  write_file(work() / "websites.txt", "0\nA\n");
  const Finished result = run_launcher();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  for (const int signal_number : ignored) signal(signal_number, SIG_DFL);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(opener_records(1), sorted_records({"A"}));
}

TEST_F(LauncherTest, AClosedOutputPipeDoesNotEndTheRun) {
  write_file(work() / "websites.txt", "0\nA\nB\nC\n");
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  close(output[0]);  // as after `launcher | head -1` has taken its line
  int key_pipe[2];
  ASSERT_EQ(pipe(key_pipe), 0);
  const pid_t launcher = start(key_pipe[0], "", {}, output[1]);
  close(output[1]);
  close(key_pipe[0]);
  EXPECT_EQ(opener_records(3), sorted_records({"A", "B", "C"}));
  // Every entry was handed over and the launcher still waits in its pause for a key.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const bool pausing = still_running(launcher);
  EXPECT_TRUE(pausing);
  if (pausing) {
    EXPECT_EQ(write(key_pipe[1], "k", 1), 1);
  }
  close(key_pipe[1]);
  EXPECT_EQ(finish(launcher).exit_status, 0);
}

TEST_F(LauncherTest, ANonBlockingOutputThatIsReadLateGetsEveryLine) {
  // Left non-blocking by another program, and not read for a while: the pipe fills long before
  // the run ends.
  std::string echoes;
  const std::vector<std::string> entries = write_numbered_list(500, echoes);
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  fcntl(output[0], F_SETPIPE_SZ, 4096);
  fcntl(output[1], F_SETFL, fcntl(output[1], F_GETFL) | O_NONBLOCK);
  const int null_input = open("/dev/null", O_RDONLY);
  const pid_t launcher = start(null_input, "", {}, output[1]);
  close(null_input);
  close(output[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::string received;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = read(output[0], buffer, sizeof buffer)) > 0) received.append(buffer, count);
  close(output[0]);
  EXPECT_EQ(received, echoes + kBanner + kPrompt);
  EXPECT_EQ(finish(launcher).exit_status, 0);
  EXPECT_EQ(opener_records(entries.size()), sorted_records(entries));
}

// Peak resident memory of a running process in KiB, from /proc; 0 once it is gone.
long peak_kib(pid_t pid) {
  const std::string status = read_file(fs::path("/proc") / std::to_string(pid) / "status");
  const std::size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

TEST_F(LauncherTest, ALineLongerThanOneMebibyteEndsTheListWithTheErrorMessage) {
  if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc here";
  struct Case {
    const char* name;
    void (*make)(const fs::path& list);
    std::string echoes;
  };
  const Case cases[] = {
      {"a link to /dev/zero", [](const fs::path& list) { fs::create_symlink("/dev/zero", list); },
       ""},
      {"one byte over the bound",
       [](const fs::path& list) {
         write_file(list, "0\nA\n" + std::string((1 << 20) + 1, 'x') + "\nB\n");
       },
       "Opening URL: A\n"},
  };
  // Far above what the bound needs, even under the sanitizers, and far below what an unbounded
  // line reaches within a second.
  constexpr long kLimitKib = 512 * 1024;
  for (const Case& c : cases) {
    fs::remove_all(work() / "websites.txt");
    c.make(work() / "websites.txt");
    const int null_input = open("/dev/null", O_RDONLY);
    const pid_t launcher = start(null_input);
    close(null_input);
    long peak = 0;
    while (still_running(launcher) && peak <= kLimitKib) {
      peak = std::max(peak, peak_kib(launcher));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (peak > kLimitKib) kill(launcher, SIGKILL);
    const Finished result = finish(launcher);
    EXPECT_LE(peak, kLimitKib) << c.name;
    EXPECT_EQ(result.out, c.echoes + "An error occurred. Please try later\n" + kBanner + kPrompt)
        << c.name;
    EXPECT_EQ(result.exit_status, 1) << c.name;
  }
}

TEST_F(LauncherTest, PassesLongEntriesOnUnchanged) {
  std::string long_entry;
  for (int i = 0; long_entry.size() < 100 * 1024; ++i)
    long_entry += static_cast<char>(32 + i % 223);
  const std::string huge_entry(1 << 20, 'y');
  write_file(work() / "websites.txt", "0\n" + long_entry + "\n" + huge_entry + "\nafter\n");
  const Finished result = run_launcher();
  EXPECT_EQ(result.out, "Opening URL: " + long_entry + "\nOpening URL: " + huge_entry +
                            "\nOpening URL: after\n" + kBanner + kPrompt);
  EXPECT_EQ(result.exit_status, 0);
  // Linux takes at most 128 KiB in one argument, so the 1 MiB entry cannot be handed over and
  // is dropped like any other rejected request.
  EXPECT_EQ(opener_records(2), sorted_records({long_entry, "after"}));
}

TEST_F(LauncherTest, OutputBeforeAKillDuringAWaitIsComplete) {
  write_file(work() / "websites.txt", "30\nA\nB\n");
  for (const int signal_number : {SIGINT, SIGTERM}) {
    const int null_input = open("/dev/null", O_RDONLY);
    const pid_t launcher = start(null_input);
    close(null_input);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read_file(temp_.path() / "out").empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(launcher, signal_number);
    const Finished result = finish(launcher);
    EXPECT_EQ(result.out, "Opening URL: A\n") << signal_number;
    EXPECT_EQ(result.exit_status, 128 + signal_number) << signal_number;
  }
}

TEST_F(LauncherTest, AsksTheSystemForTheWholeOfTheLongestDelay) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  write_file(work() / "websites.txt", "2147483647\nA\n");
  const fs::path trace = temp_.path() / "trace";
  const int null_input = open("/dev/null", O_RDONLY);
  const pid_t tracer =
      start(null_input, "",
            {"/usr/bin/strace", "-o", trace.c_str(), "-e", "trace=clock_nanosleep,nanosleep"});
  close(null_input);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string traced;
  bool tracer_ended = false;
  while (traced.find("nanosleep(") == std::string::npos && !tracer_ended &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    traced = read_file(trace);
    tracer_ended = waitpid(tracer, nullptr, WNOHANG) == tracer;
  }
  // The launcher would sleep for 68 years: end it and its tracer together.
  kill(-tracer, SIGKILL);
  if (!tracer_ended) waitpid(tracer, nullptr, 0);
  if (tracer_ended && traced.find("nanosleep(") == std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here: " << read_file(temp_.path() / "err");
  }
  EXPECT_NE(traced.find("{tv_sec=2147483647, tv_nsec=0}"), std::string::npos) << traced;
}

}  // namespace
