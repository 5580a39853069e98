// End-to-end tests of the terminal: the real launcher at its pause on a pseudo-terminal, under
// a wrapper script, as a shell's job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "terminal_support.h"
#include "test_support.h"

namespace {

// The real launcher at its pause under a dash script, as `sh wrapper.sh` runs it: the script and
// the launcher share the job's process group, and the script stops or dies first.
void run_launcher_under_a_script() {
  const std::string folder = std::getenv("LAUNCHER_TEST_FOLDER");
  const int null_output = open("/dev/null", O_WRONLY);
  if (chdir(folder.c_str()) != 0 || null_output < 0) _exit(124);
  dup2(null_output, STDOUT_FILENO);
  execl("/bin/sh", "sh", "-c", "\"$1\"; exit $?", "sh", LAUNCHER_BINARY, nullptr);
  _exit(125);
}

TEST_F(JobControl, UnderAWrapperScriptTheTerminalIsAsFoundWhateverTheShellDoesFirst) {
  TempDir folder;
  write_file(folder.path() / "websites.txt", "0\n");
  const ScopedEnvironmentVariable list_folder("LAUNCHER_TEST_FOLDER", folder.path().string());
  struct Case {
    const char* name;
    int signal_number;
    bool taken_back_first;  // the shell holds the terminal before the signal arrives
  };
  const Case cases[] = {
      {"Ctrl-Z, then the shell takes the terminal", SIGTSTP, false},
      {"Ctrl-Z, the shell holding the terminal", SIGTSTP, true},
      {"kill -TERM, then the shell takes the terminal", SIGTERM, false},
      {"kill -TERM, the shell holding the terminal", SIGTERM, true},
      {"Ctrl-\\, then the shell takes the terminal", SIGQUIT, false},
      {"kill -HUP, the shell holding the terminal", SIGHUP, true},
  };
  for (int round = 0; round < 4; ++round) {
    for (const Case& c : cases) {
      const std::string name = c.name + (" round " + std::to_string(round));
      start_job(true, run_launcher_under_a_script);
      ASSERT_TRUE(wait_for_key_mode()) << name;
      if (c.taken_back_first) take_terminal_back();
      send_to_job(c.signal_number);
      const char report = next_report();
      EXPECT_TRUE(eventually_restored()) << name;
      if (c.signal_number == SIGTSTP) {
        // The script stopped, and so did the launcher: fg takes up the pause.
        EXPECT_EQ(report, kStoppedReport) << name;
        bring_to_foreground();
        EXPECT_TRUE(wait_for_key_mode()) << name;
        type("k");
        EXPECT_EQ(job_exit_code(), 0) << name;
        EXPECT_TRUE(eventually_restored()) << name;
      } else {
        EXPECT_EQ(report, kEndedReport) << name;
      }
      end_job();
      shown();
    }
  }
}

TEST_F(JobControl, AWrapperKilledAtThePauseLeavesTheTerminalAsFound) {
  TempDir folder;
  write_file(folder.path() / "websites.txt", "0\n");
  const ScopedEnvironmentVariable list_folder("LAUNCHER_TEST_FOLDER", folder.path().string());
  for (const int signal_number : {SIGKILL, SIGTERM}) {
    start_job(true, run_launcher_under_a_script);
    ASSERT_TRUE(wait_for_key_mode()) << signal_number;
    // The shell takes the terminal back as its job, the script, ends; the launcher lives on.
    take_terminal_back();
    send_to_first_process(signal_number);
    EXPECT_EQ(next_report(), kEndedReport) << signal_number;
    EXPECT_TRUE(eventually_restored()) << signal_number;
    end_job();
    shown();
  }
}

}  // namespace
