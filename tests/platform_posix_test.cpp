#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kPrompt = "Press any key to continue . . . \n";

std::string read_source(ByteSource& source) {
  std::string bytes;
  char buffer[3];
  std::ptrdiff_t count = 0;
  while ((count = source.read(buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
  return bytes;
}

TEST(PosixPlatform, OpensOnlyAReadableFileAsTheList) {
  TempDir temp;
  write_file(temp.path() / "file", "5\r\nA\x1a\xFF");
  fs::create_directory(temp.path() / "directory");
  fs::create_symlink("nowhere", temp.path() / "dangling");
  const std::unique_ptr<Platform> platform = make_system_platform();

  const std::unique_ptr<ByteSource> file = platform->open_list((temp.path() / "file").string());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_source(*file), "5\r\nA\x1a\xFF");
  for (const char* name : {"missing", "directory", "dangling"}) {
    EXPECT_EQ(platform->open_list((temp.path() / name).string()), nullptr) << name;
  }
}

// Puts a descriptor on standard input and captures std::cout, both until destroyed.
class ConsoleSwap {
 public:
  explicit ConsoleSwap(int input) : saved_input_(dup(STDIN_FILENO)) {
    dup2(input, STDIN_FILENO);
    saved_output_ = std::cout.rdbuf(output_.rdbuf());
  }
  ~ConsoleSwap() {
    std::cout.rdbuf(saved_output_);
    dup2(saved_input_, STDIN_FILENO);
    close(saved_input_);
  }
  ConsoleSwap(const ConsoleSwap&) = delete;
  ConsoleSwap& operator=(const ConsoleSwap&) = delete;

  std::string output() const { return output_.str(); }

 private:
  int saved_input_;
  std::ostringstream output_;
  std::streambuf* saved_output_;
};

TEST(PosixPlatform, PauseReturnsAtTheEndOfInput) {
  const int null_input = open("/dev/null", O_RDONLY);
  ConsoleSwap console(null_input);
  close(null_input);
  make_system_platform()->pause();
  EXPECT_EQ(console.output(), kPrompt);
}

TEST(PosixPlatform, PauseTakesExactlyOneByteFromAPipe) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "xy", 2), 2);
  close(keys[1]);
  {
    ConsoleSwap console(keys[0]);
    make_system_platform()->pause();
    EXPECT_EQ(console.output(), kPrompt);
  }
  char rest[4] = {};
  EXPECT_EQ(read(keys[0], rest, sizeof rest), 1);
  EXPECT_EQ(rest[0], 'y');
  close(keys[0]);
}

// A pseudo-terminal: the pause on its terminal side, the test typing on its controller side.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system platform ignores SIGCHLD, which would leave waitpid nothing to report.
    signal(SIGCHLD, SIG_DFL);
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(controller_, 0);
    ASSERT_EQ(grantpt(controller_), 0);
    ASSERT_EQ(unlockpt(controller_), 0);
    terminal_ = open(ptsname(controller_), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal_, 0);
    ASSERT_EQ(tcgetattr(terminal_, &before_), 0);
  }
  void TearDown() override {
    close(terminal_);
    close(controller_);
  }

  // Waits until the pause has switched the terminal to reading single keys.
  bool wait_for_key_mode() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    termios now = {};
    while (std::chrono::steady_clock::now() < deadline) {
      if (tcgetattr(terminal_, &now) == 0 && (now.c_lflag & ICANON) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  bool settings_restored() {
    termios after = {};
    return tcgetattr(terminal_, &after) == 0 && after.c_lflag == before_.c_lflag &&
           after.c_cc[VMIN] == before_.c_cc[VMIN] && after.c_cc[VTIME] == before_.c_cc[VTIME];
  }

  // What the terminal has shown since the last call.
  std::string shown() {
    std::string text;
    pollfd ready = {controller_, POLLIN, 0};
    char buffer[64];
    while (poll(&ready, 1, 100) > 0) {
      const ssize_t count = read(controller_, buffer, sizeof buffer);
      if (count <= 0) break;
      text.append(buffer, count);
    }
    return text;
  }

  int controller_ = -1;
  int terminal_ = -1;
  termios before_ = {};
};

TEST_F(Terminal, PauseReadsOneKeyWithoutEchoOrEnterAndRestoresTheSettings) {
  ConsoleSwap console(terminal_);
  std::thread pausing([] { make_system_platform()->pause(); });
  const bool key_mode = wait_for_key_mode();
  ASSERT_EQ(write(controller_, "kz", 2), 2);
  pausing.join();
  EXPECT_TRUE(key_mode);
  EXPECT_EQ(console.output(), kPrompt);
  EXPECT_TRUE(settings_restored());
  EXPECT_EQ(shown(), "");
  // The second key is left for whoever reads next.
  ASSERT_EQ(write(controller_, "\n", 1), 1);
  char next = 0;
  EXPECT_EQ(read(terminal_, &next, 1), 1);
  EXPECT_EQ(next, 'z');
}

TEST_F(Terminal, PauseEndedBySignalStillRestoresTheSettings) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t child = fork();
    if (child == 0) {
      dup2(terminal_, STDIN_FILENO);
      const int null_output = open("/dev/null", O_WRONLY);
      dup2(null_output, STDOUT_FILENO);
      make_system_platform()->pause();
      _exit(0);
    }
    const bool key_mode = wait_for_key_mode();
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(key_mode) << signal_number;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_TRUE(settings_restored()) << signal_number;
  }
}

TEST_F(Terminal, PauseLeavesASignalTheLauncherIgnoresIgnored) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);  // as under nohup
    dup2(terminal_, STDIN_FILENO);
    const int null_output = open("/dev/null", O_WRONLY);
    dup2(null_output, STDOUT_FILENO);
    make_system_platform()->pause();
    _exit(signal(SIGHUP, SIG_DFL) == SIG_IGN ? 0 : 1);
  }
  const bool key_mode = wait_for_key_mode();
  kill(child, SIGHUP);
  ASSERT_EQ(write(controller_, "k", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(key_mode);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(settings_restored());
}

extern "C" void ignore_alarm(int) {}

TEST(PosixPlatform, WaitSleepsOnWhenASignalInterruptsIt) {
  struct sigaction handler = {};
  handler.sa_handler = ignore_alarm;  // no SA_RESTART: the sleep really is interrupted
  struct sigaction previous = {};
  sigaction(SIGALRM, &handler, &previous);
  itimerval alarms = {{0, 100000}, {0, 100000}};
  setitimer(ITIMER_REAL, &alarms, nullptr);

  const auto started = std::chrono::steady_clock::now();
  make_system_platform()->wait_seconds(1);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(elapsed, std::chrono::seconds(1));
}

}  // namespace
