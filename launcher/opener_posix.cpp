#include "opener_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#elif defined(__FreeBSD__)
#include <sys/procctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "handover_wait_posix.h"

extern char** environ;

namespace {

// The desktop's command that opens a file or address with its associated program.
#if defined(__APPLE__)
constexpr const char kOpener[] = "open";
#else
constexpr const char kOpener[] = "xdg-open";
#endif

// What the SIGCHLD handler shares with the hand-over wait.
volatile sig_atomic_t awaited_opener = 0;  // the opener whose end the run waits for, or 0
volatile sig_atomic_t awaited_ended = 0;   // it has ended

extern "C" void on_child_ended(int) {
  const int saved_errno = errno;
  pid_t pid = 0;
  while ((pid = waitpid(-1, nullptr, WNOHANG)) > 0) {
    if (pid == awaited_opener) awaited_ended = 1;
  }
  wake_waits();
  errno = saved_errno;
}

// Marks every open descriptor above 2 close-on-exec. The system's list of them is read where
// there is one; otherwise every number up to the limit is tried, which is slow with a high
// limit.
[[maybe_unused]] void mark_inherited_close_on_exec() {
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
    return;
  }
  const long highest = sysconf(_SC_OPEN_MAX);
  for (int fd = STDERR_FILENO + 1; fd < highest && fd < 65536; ++fd) mark(fd);
}

// Makes the opener start with descriptors 0 to 2 only: anything else the launcher inherited (a
// lock file, a pipe of the script that started it) would live on in a browser for days. Adds
// the spawn flags that this needs to `flags`; false if it could not be arranged.
bool close_inherited_descriptors(posix_spawn_file_actions_t& actions, int& flags) {
#if defined(__APPLE__)
  static_cast<void>(actions);
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return true;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  static_cast<void>(flags);
  return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
#else
  // No close-from action here (musl, for one): every inherited descriptor is marked
  // close-on-exec instead, once, and the launcher opens its own ones so already.
  static_cast<void>(actions);
  static_cast<void>(flags);
  static bool marked = false;
  if (!marked) mark_inherited_close_on_exec();
  marked = true;
  return true;
#endif
}

// The opener's descriptors, as a spawn's file actions, for the object's life: /dev/null on 0
// to 2 (its chatter would mix with the launcher's own lines), and nothing else.
class OpenerDescriptors {
 public:
  OpenerDescriptors() {
    made_ = posix_spawn_file_actions_init(&actions_) == 0;
    ok_ =
        made_ &&
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        close_inherited_descriptors(actions_, flags_);
  }
  ~OpenerDescriptors() {
    if (made_) posix_spawn_file_actions_destroy(&actions_);
  }
  OpenerDescriptors(const OpenerDescriptors&) = delete;
  OpenerDescriptors& operator=(const OpenerDescriptors&) = delete;

  // Whether every action was recorded: an opener started otherwise would not get what it must.
  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  // The spawn flags that the actions need.
  int flags() const { return flags_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool made_ = false;
  bool ok_ = false;
  int flags_ = 0;
};

// The opener's spawn attributes for the object's life: a session of its own, which lets the
// opened program outlive the launcher and its terminal, and every signal at its default and
// none blocked, so that neither the SIGPIPE that the launcher ignores nor what its own parent
// ignored (nohup, `&`) is passed on.
class OpenerAttributes {
 public:
  explicit OpenerAttributes(int flags) {
    made_ = posix_spawnattr_init(&attributes_) == 0;
    sigset_t none;
    sigemptyset(&none);
    // Every bit, not sigfillset: glibc's full set leaves out the C library's own two signals
    // (32 and 33), and posix_spawn would then start the opener with both of them ignored.
    sigset_t all;
    std::memset(&all, 0xff, sizeof all);
    ok_ = made_ && posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
          posix_spawnattr_setflags(
              &attributes_, static_cast<short>(flags | POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                               POSIX_SPAWN_SETSIGDEF)) == 0;
  }
  ~OpenerAttributes() {
    if (made_) posix_spawnattr_destroy(&attributes_);
  }
  OpenerAttributes(const OpenerAttributes&) = delete;
  OpenerAttributes& operator=(const OpenerAttributes&) = delete;

  // Whether every attribute was set.
  bool ok() const { return ok_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool made_ = false;
  bool ok_ = false;
};

// Starts the opener; returns its process id, or 0, also when it could not be given exactly
// what it must have.
pid_t spawn_opener(const std::string& entry) {
  const OpenerDescriptors descriptors;
  if (!descriptors.ok()) return 0;
  const OpenerAttributes attributes(descriptors.flags());
  if (!attributes.ok()) return 0;
  // An argument vector, never a shell: the entry reaches the opener as one argument.
  char* argv[] = {const_cast<char*>(kOpener), const_cast<char*>(entry.c_str()), nullptr};
  pid_t pid = 0;
  const int failed =
      posix_spawnp(&pid, kOpener, descriptors.actions(), attributes.attributes(), argv, environ);
  return failed == 0 ? pid : 0;
}

}  // namespace

// An opener's children that outlive it become the launcher's own, so the SIGCHLD handler reaps
// each the moment it ends, and a group that only has zombies left is empty at once rather than
// when the system's init gets round to them. Where there is no such call (macOS), orphans go
// to init, and a hand-over may be seen a little late.
Openers::Openers() {
#if defined(__linux__)
  int was = 0;
  if (prctl(PR_GET_CHILD_SUBREAPER, &was) == 0 && was == 0) {
    reaper_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  }
#elif defined(__FreeBSD__)
  reaper_ = procctl(P_PID, getpid(), PROC_REAP_ACQUIRE, nullptr) == 0;
#endif
  sigset_t held;
  sigemptyset(&held);
  // Restarted, so an opener that ends during the pause does not cut the pause's reads short.
  routes_.route(SIGCHLD, on_child_ended, held, SA_RESTART | SA_NOCLDSTOP);
}

Openers::~Openers() {
  if (!reaper_) return;
#if defined(__linux__)
  prctl(PR_SET_CHILD_SUBREAPER, 0);
#elif defined(__FreeBSD__)
  procctl(P_PID, getpid(), PROC_REAP_RELEASE, nullptr);
#endif
}

bool Openers::start(const std::string& entry) {
  // Held back until the opener's id is recorded, so an opener that ends at once is still seen
  // to have ended. The opener itself starts with nothing blocked.
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  const SignalsHeld held(child_signal);
  drain_wakeups();
  // Before the opener starts, so that the host's lookup is under way as soon as can be.
  reach_ = std::make_unique<EntryReach>(entry);
  awaited_opener = spawn_opener(entry);
  awaited_ended = 0;
  return awaited_opener != 0;
}

void Openers::wait_for_last(const HandoverBounds& bounds) {
  // The opener leads a session of its own, so its process id is its group's.
  EntryReach nothing_to_see("");
  wait_for_group(awaited_opener, awaited_ended, windows_, reach_ ? *reach_ : nothing_to_see,
                 bounds);
  reach_.reset();
  awaited_opener = 0;
}
