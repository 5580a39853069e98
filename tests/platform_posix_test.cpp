/*
 * Checks the POSIX platform against real files, pipes and signals rather than a fake. Each test
 * makes its platform with make_system_platform() and calls one operation: opening the list,
 * pausing or waiting. The pause tests hold a ConsoleSwap, so the process's own standard input and
 * output are redirected while it lives.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kPrompt = "Press any key to continue . . . \n";

std::string read_source(ByteSource& source) {
  std::string bytes;
  // Smaller than the six-byte test file, so its bytes have to be joined from more than one read.
  char buffer[3];
  std::ptrdiff_t count = 0;
  while ((count = source.read(buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
  return bytes;
}

TEST(PosixPlatform, OpensOnlyAReadableFileAsTheList) {
  TempDir temp;
  write_file(temp.path() / "file", "5\r\nA\x1a\xFF");
  fs::create_directory(temp.path() / "directory");
  // The link itself exists but its target does not. The directory is a case of its own because
  // open() with O_RDONLY succeeds on one.
  fs::create_symlink("nowhere", temp.path() / "dangling");
  const std::unique_ptr<Platform> platform = make_system_platform();

  const std::unique_ptr<ByteSource> file = platform->open_list((temp.path() / "file").string());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_source(*file), "5\r\nA\x1a\xFF");
  for (const char* name : {"missing", "directory", "dangling"}) {
    EXPECT_EQ(platform->open_list((temp.path() / name).string()), nullptr) << name;
  }
}

// Puts a descriptor on standard input and a file on standard output, both until destroyed.
class ConsoleSwap {
 public:
  explicit ConsoleSwap(int input)
      : input_(input),
        output_file_(open(output_path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)),
        output_(output_file_, STDOUT_FILENO) {
    close(output_file_);
  }
  ConsoleSwap(const ConsoleSwap&) = delete;
  ConsoleSwap& operator=(const ConsoleSwap&) = delete;

  std::string output() const { return read_file(output_path()); }

 private:
  fs::path output_path() const { return temp_.path() / "out"; }

  // Declared first because output_file_ is opened inside this folder; output_ in turn needs
  // output_file_. Members are initialised in this order.
  TempDir temp_;
  StdinSwap input_;
  int output_file_;
  DescriptorSwap output_;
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
  // With the write end closed, a pause that took both bytes makes the read below return 0 instead
  // of blocking.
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

extern "C" void ignore_alarm(int) {}

TEST(PosixPlatform, WaitSleepsOnWhenASignalInterruptsIt) {
  struct sigaction handler = {};
  handler.sa_handler = ignore_alarm;  // no SA_RESTART: the sleep really is interrupted
  struct sigaction previous = {};
  sigaction(SIGALRM, &handler, &previous);
  // First after 100 ms, then every 100 ms: a wait that gave up at the first signal would last
  // about 0.1 s, and one that began its full second again would never end.
  itimerval alarms = {{0, 100000}, {0, 100000}};
  setitimer(ITIMER_REAL, &alarms, nullptr);

  const auto started = std::chrono::steady_clock::now();
  make_system_platform()->wait_seconds(1);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  itimerval off = {};
  // Stopped before the old handler returns, as a late SIGALRM under the default action would end
  // the test program.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(elapsed, std::chrono::seconds(1));
}

}  // namespace
