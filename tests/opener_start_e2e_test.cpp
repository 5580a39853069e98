// End-to-end tests of what the opener starts with: the three standard descriptors only, and
// every signal at its default.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

TEST_F(LauncherTest, HandsTheOpenerOnlyTheThreeStandardDescriptors) {
  // As a script might leave them: a pipe and a lock file, at low and high numbers.
  int script_pipe[2];
  ASSERT_EQ(pipe(script_pipe), 0);
  const int lock_file = open((temp_.path() / "lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(dup2(script_pipe[1], 200), 200);
  ASSERT_EQ(dup2(lock_file, 1000), 1000);
  write_file(work() / "websites.txt", "0\nA\n");
  // An opener that lives on, as a browser does.
  const pid_t launcher = start(Launch().opener(FakeOpener().hang()));
  for (const int fd : {script_pipe[1], lock_file, 200, 1000}) close(fd);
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

TEST_F(LauncherTest, SkipsAnEntryWhoseOpenerCannotBeGivenWhatItMustHave) {
#ifndef SPAWN_FAULT_LIBRARY
  GTEST_SKIP() << "only a launcher that loads shared libraries can be given a failing call";
#else
  const ScopedEnvironmentVariable preload("LD_PRELOAD", SPAWN_FAULT_LIBRARY);
  // The sanitizers' runtime would otherwise refuse to come after the interposed library.
  const ScopedEnvironmentVariable sanitizer("ASAN_OPTIONS", "verify_asan_link_order=0");
  write_file(work() / "websites.txt", "0\nA\nB\n");
  struct Case {
    const char* call;  // the call that fails
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"none", {"A", "B"}},
      {"posix_spawn_file_actions_init", {}},
      {"posix_spawn_file_actions_addopen", {}},
      {"posix_spawn_file_actions_addclosefrom_np", {}},
      {"posix_spawnattr_init", {}},
      {"posix_spawnattr_setsigmask", {}},
      {"posix_spawnattr_setsigdefault", {}},
      {"posix_spawnattr_setflags", {}},
  };
  for (const Case& c : cases) {
    const ScopedEnvironmentVariable fault("SPAWN_FAULT", c.call);
    clear_records();
    const Finished result = run_launcher();
    EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\n" + kBanner + kPrompt) << c.call;
    EXPECT_EQ(result.err, "") << c.call;
    EXPECT_EQ(result.exit_status, 0) << c.call;
    // Each opener started got all it must have; none started without it.
    EXPECT_EQ(opener_records(c.opened.size()), sorted_records(c.opened)) << c.call;
  }
#endif
}

}  // namespace
