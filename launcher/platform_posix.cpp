// The platform layer for Linux, macOS and other POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <iterator>

#include "platform.h"

extern char** environ;

namespace {

// The desktop's command that opens a file or address with its associated program.
#if defined(__APPLE__)
constexpr const char kOpener[] = "open";
#else
constexpr const char kOpener[] = "xdg-open";
#endif

// The signals that end the process while the terminal is in key-at-a-time mode.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t count = ::read(fd_, buffer, size);
      if (count >= 0 || errno != EINTR) return count;
    }
  }

 private:
  int fd_;
};

// The terminal settings to put back if a signal ends the process during a pause.
termios saved_terminal;

extern "C" void restore_terminal_and_reraise(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Reads one byte from standard input; returns on a byte, at the end of input or on an error.
void read_one_byte() {
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

using SignalActions = std::array<struct sigaction, std::size(kEndingSignals)>;

// Makes each ending signal put the terminal back before it ends the process; returns the
// actions it replaced. A signal the launcher was started to ignore stays ignored.
SignalActions restore_terminal_on_ending_signals() {
  struct sigaction restoring = {};
  restoring.sa_handler = restore_terminal_and_reraise;
  sigemptyset(&restoring.sa_mask);
  SignalActions previous = {};
  for (std::size_t i = 0; i < previous.size(); ++i) {
    sigaction(kEndingSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &restoring, nullptr);
  }
  return previous;
}

// Puts back the signal actions that restore_terminal_on_ending_signals replaced.
void put_back(const SignalActions& previous) {
  for (std::size_t i = 0; i < previous.size(); ++i) {
    sigaction(kEndingSignals[i], &previous[i], nullptr);
  }
}

// Reads one key from the terminal on standard input without waiting for a line and without
// echoing it, and leaves the terminal as it found it, even when a signal ends the process.
void read_one_key() {
  if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
    read_one_byte();
    return;
  }
  const SignalActions previous = restore_terminal_on_ending_signals();
  termios raw = saved_terminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) read_one_byte();
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  put_back(previous);
}

class PosixPlatform : public Platform {
 public:
  PosixPlatform() {
    // Openers are never waited for; ignoring SIGCHLD lets the system reap them as they end,
    // so a long list leaves no zombies behind.
    signal(SIGCHLD, SIG_IGN);
  }

  std::unique_ptr<ByteSource> open_list(const std::string& name) override {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info = {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<FileSource>(fd);
  }

  void open_entry(const std::string& entry) override {
    // The opener gets no terminal: its chatter would mix with the launcher's own lines.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A session of its own lets the opened program outlive the launcher and its terminal; the
    // ignored SIGCHLD and any blocked signals are not passed on to it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // An argument vector, never a shell: the entry reaches the opener as one argument.
    char* argv[] = {const_cast<char*>(kOpener), const_cast<char*>(entry.c_str()), nullptr};
    pid_t pid = 0;
    posix_spawnp(&pid, kOpener, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }

  void wait_seconds(std::int32_t seconds) override {
    timespec remaining = {static_cast<std::time_t>(seconds), 0};
    // A handled signal cuts the sleep short; the rest of it is still owed.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }

  void pause() override {
    std::cout << "Press any key to continue . . . " << std::flush;
    if (isatty(STDIN_FILENO)) {
      read_one_key();
    } else {
      read_one_byte();
    }
    std::cout << '\n' << std::flush;
  }
};

}  // namespace

std::unique_ptr<Platform> make_system_platform() { return std::make_unique<PosixPlatform>(); }
