// The platform layer for Linux, macOS and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform.h"
#include "terminal.h"

extern char** environ;

namespace {

// The desktop's command that opens a file or address with its associated program.
#if defined(__APPLE__)
constexpr const char kOpener[] = "open";
#else
constexpr const char kOpener[] = "xdg-open";
#endif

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

// Marks every open descriptor above 2 close-on-exec. The system's list of them is read where
// there is one; otherwise every number up to the limit is tried, which is slow with a high
// limit, but done once. Returns true.
[[maybe_unused]] bool mark_inherited_close_on_exec() {
  const auto mark = [](int fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (fd > STDERR_FILENO && flags != -1) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  };
  for (const char* listing : {"/proc/self/fd", "/dev/fd"}) {
    DIR* folder = opendir(listing);
    if (folder == nullptr) continue;
    // The listing's own descriptor is marked too, which does no harm.
    while (const dirent* entry = readdir(folder)) {
      if (entry->d_name[0] != '.') mark(std::atoi(entry->d_name));
    }
    closedir(folder);
    return true;
  }
  const long highest = sysconf(_SC_OPEN_MAX);
  for (int fd = STDERR_FILENO + 1; fd < highest && fd < 65536; ++fd) mark(fd);
  return true;
}

// Makes the opener start with descriptors 0 to 2 only: anything else the launcher inherited (a
// lock file, a pipe of the script that started it) would live on in a browser for days.
// Returns the spawn flags that this needs.
int close_inherited_descriptors(posix_spawn_file_actions_t& actions) {
#if defined(__APPLE__)
  static_cast<void>(actions);
  return POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  return 0;
#else
  // No close-from action here (musl, for one): every inherited descriptor is marked
  // close-on-exec instead, once, and the launcher opens its own ones so already.
  static_cast<void>(actions);
  static const bool marked = mark_inherited_close_on_exec();
  static_cast<void>(marked);
  return 0;
#endif
}

class PosixPlatform : public Platform {
 public:
  PosixPlatform() {
    // Openers are never waited for; ignoring SIGCHLD lets the system reap them as they end,
    // so a long list leaves no zombies behind.
    signal(SIGCHLD, SIG_IGN);
    // Output that nobody reads (`launcher | head -1`) must not end the run: a failed write
    // only loses that output, as on every other kind of output.
    signal(SIGPIPE, SIG_IGN);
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
    const int flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                      close_inherited_descriptors(actions);
    // A session of its own lets the opened program outlive the launcher and its terminal. It
    // starts with every signal at its default and none blocked: neither the SIGCHLD and SIGPIPE
    // that the launcher ignores nor what its own parent ignored (nohup, `&`) is passed on.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    // Every bit, not sigfillset: glibc's full set leaves out the C library's own two signals
    // (32 and 33), and posix_spawn would then start the opener with both of them ignored.
    std::memset(&signals, 0xff, sizeof signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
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

  void write(std::string_view bytes) override { write_output(bytes); }

  void pause() override {
    wait_for_key("Press any key to continue . . . ");
    write_output("\n");
  }
};

}  // namespace

std::unique_ptr<Platform> make_system_platform() { return std::make_unique<PosixPlatform>(); }
