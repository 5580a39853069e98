// End-to-end tests of the output: complete whatever reads it, however late, and whatever
// ends the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

TEST_F(LauncherTest, AClosedOutputPipeDoesNotEndTheRun) {
  write_file(work() / "websites.txt", "0\nA\nB\nC\n");
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  close(output[0]);  // as after `launcher | head -1` has taken its line
  int key_pipe[2];
  ASSERT_EQ(pipe(key_pipe), 0);
  const pid_t launcher = start(Launch().input(key_pipe[0]).output(output[1]));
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
  const int size = fcntl(output[0], F_SETPIPE_SZ, 4096);
  ASSERT_GT(size, 0);
  fcntl(output[1], F_SETFL, fcntl(output[1], F_GETFL) | O_NONBLOCK);
  const pid_t launcher = start(Launch().output(output[1]));
  close(output[1]);
  // Full, with the run still going: the launcher's writes have met a pipe that takes nothing
  // more. A write this small is all or nothing, so the pipe is full once no line fits (every
  // line here is under 64 bytes).
  const auto queued = [&output] {
    int count = 0;
    return ioctl(output[0], FIONREAD, &count) == 0 ? count : -1;
  };
  EXPECT_TRUE(eventually([&] { return queued() > size - 64; })) << queued() << " of " << size;
  EXPECT_TRUE(still_running(launcher));
  std::string received;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = read(output[0], buffer, sizeof buffer)) > 0) received.append(buffer, count);
  close(output[0]);
  EXPECT_EQ(received, echoes + kBanner + kPrompt);
  EXPECT_EQ(finish(launcher).exit_status, 0);
  EXPECT_EQ(opener_records(entries.size()), sorted_records(entries));
}

TEST_F(LauncherTest, OutputBeforeAKillDuringAWaitIsComplete) {
  write_file(work() / "websites.txt", "30\nA\nB\n");
  for (const int signal_number : {SIGINT, SIGTERM}) {
    // What the case before left there would end the look below at once.
    fs::remove(temp_.path() / "out");
    const pid_t launcher = start();
    eventually([this] { return !read_file(temp_.path() / "out").empty(); });
    kill(launcher, signal_number);
    const Finished result = finish(launcher);
    EXPECT_EQ(result.out, "Opening URL: A\n") << signal_number;
    EXPECT_EQ(result.exit_status, 128 + signal_number) << signal_number;
  }
}

}  // namespace
