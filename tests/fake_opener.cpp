// Stands in for the desktop's opener in tests. Each start leaves one record file in the folder
// named by FAKE_OPENER_RECORDS: a first line telling whether standard input, output and error
// were /dev/null, whether it ran in a session of its own, which descriptors it was started with
// and which signals it was started with ignored or blocked, then every argument followed by a
// NUL byte, exactly as received. Each start also adds its first argument and a NUL to the file
// "order", and leaves a file PID.overlap where another opener was still running as it started.
// How else it behaves is set through its environment: FakeOpener in e2e_support.h names and
// explains each setting once. As a browser (FAKE_OPENER_BROWSER), the folder's browser.log gets
// "shown ENTRY" or "dropped ENTRY" for each entry, browser.pid the browser's process id, and no
// other record is left.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

bool is_dev_null(int fd, const struct stat& null_device) {
  struct stat info = {};
  return fstat(fd, &info) == 0 && info.st_rdev == null_device.st_rdev && S_ISCHR(info.st_mode);
}

// The open descriptors in ascending order, as "0,1,2", before this program opens any of its own
// but the one that lists them.
std::string open_descriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return "unknown";
  std::set<int> open;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') open.insert(std::atoi(entry->d_name));
  }
  open.erase(dirfd(folder));
  closedir(folder);
  std::string list;
  for (const int fd : open) list += (list.empty() ? "" : ",") + std::to_string(fd);
  return list;
}

// Whether the signal starts out ignored. The C library hides its own signals from sigaction
// (glibc's 32 and 33), so on Linux the kernel is asked directly; its sigaction record starts
// with the handler on every architecture.
bool is_ignored(int signal_number) {
#if defined(__linux__)
  void* record[16] = {};
  return syscall(SYS_rt_sigaction, signal_number, nullptr, record, sizeof(std::uint64_t)) == 0 &&
         record[0] == reinterpret_cast<void*>(SIG_IGN);
#else
  struct sigaction action = {};
  return sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
#endif
}

// The signals that start out ignored or blocked, by number ("1,3"), or "none".
std::string ignored_or_blocked_signals() {
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  std::string list;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (is_ignored(signal_number) || sigismember(&blocked, signal_number) == 1) {
      list += (list.empty() ? "" : ",") + std::to_string(signal_number);
    }
  }
  return list.empty() ? "none" : list;
}

// Appends `line` and a line feed to the file at `path` in one write.
void append_line(const std::string& path, const std::string& line) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
  close(fd);
}

// Takes one entry from a later opener on `connection`, logs it with `verdict`, and answers.
void take_request(int connection, const std::string& log, const char* verdict) {
  std::string entry;
  char c = 0;
  while (read(connection, &c, 1) == 1 && c != '\n') entry += c;
  append_line(log, verdict + (" " + entry));
  [[maybe_unused]] const ssize_t answered = write(connection, "k", 1);
  close(connection);
}

// Uses the CPU until `until`.
void spin_until(std::chrono::steady_clock::time_point until) {
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Opens `path`, reads a byte, holds it `held_ms` and closes it; false where it cannot.
bool glance_at(const std::string& path, int held_ms) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char byte = 0;
  if (fd < 0 || read(fd, &byte, 1) < 0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(held_ms));
  close(fd);
  return true;
}

// Takes the entry as FakeOpener::take (e2e_support.h) says, stamps the folder's "taken" and
// sleeps for good, holding what it took. Returns only where it could not take it.
int take_entry(const std::string& folder, const std::string& how, int after_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
  const std::size_t colon = how.find(':');
  const std::string kind = how.substr(0, colon);
  const std::string what = colon == std::string::npos ? "" : how.substr(colon + 1);
  if (kind == "connect") {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(what.c_str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 11;
  } else if (kind == "open") {
    const int fd = open(what.c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    if (fd < 0 || read(fd, &byte, 1) < 0) return 12;
  } else if (kind == "glance") {
    // Twenty helpers one after another, each of which holds the file for 30 ms: as many
    // looks as that would find one of them, each a process of its own, as file(1) is.
    for (int i = 0; i < 20; ++i) {
      const pid_t helper = fork();
      if (helper == 0) _exit(glance_at(what, 30) ? 0 : 1);
      int status = 0;
      if (helper < 0 || waitpid(helper, &status, 0) != helper || status != 0) return 12;
      std::this_thread::sleep_for(std::chrono::milliseconds(70));
    }
  } else {
    return 13;
  }
  const std::string taken = folder + "/taken";
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  append_line(taken + ".tmp", std::to_string(std::chrono::nanoseconds(now).count()));
  std::rename((taken + ".tmp").c_str(), taken.c_str());
  for (;;) pause();
}

int act_as_browser(const std::string& folder, const std::string& entry, int busy_ms) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string path = folder + "/browser.sock";
  if (path.size() >= sizeof address.sun_path) return 8;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const auto* socket_address = reinterpret_cast<const sockaddr*>(&address);
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(client, socket_address, sizeof address) == 0) {
    const std::string line = entry + "\n";
    char answer = 0;
    const bool handed =
        write(client, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
        read(client, &answer, 1) == 1;
    close(client);
    return handed ? 0 : 10;
  }
  close(client);
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(server, socket_address, sizeof address) != 0 || listen(server, 16) != 0) return 9;
  append_line(folder + "/browser.pid", std::to_string(getpid()));
  const std::string log = folder + "/browser.log";
  append_line(log, "shown " + entry);
  fcntl(server, F_SETFL, fcntl(server, F_GETFL) | O_NONBLOCK);
  const auto ready = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_ms);
  while (std::chrono::steady_clock::now() < ready) {
    spin_until(std::min(ready, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
    const int connection = accept(server, nullptr, nullptr);
    if (connection >= 0) take_request(connection, log, "dropped");
  }
  fcntl(server, F_SETFL, fcntl(server, F_GETFL) & ~O_NONBLOCK);
  for (;;) {
    const int connection = accept(server, nullptr, nullptr);
    if (connection >= 0) take_request(connection, log, "shown");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string descriptors = open_descriptors();
  const char* folder = std::getenv("FAKE_OPENER_RECORDS");
  if (folder == nullptr) return 2;
  if (const char* busy_ms = std::getenv("FAKE_OPENER_BROWSER")) {
    return act_as_browser(folder, argc > 1 ? argv[1] : "", std::atoi(busy_ms));
  }
  const char* fail_on = std::getenv("FAKE_OPENER_FAIL_ON");
  if (fail_on != nullptr && argc > 1 && std::strncmp(argv[1], fail_on, std::strlen(fail_on)) == 0) {
    std::fprintf(stderr, "xdg-open: no method available for opening '%s'\n", argv[1]);
    return 4;
  }
  struct stat null_device = {};
  stat("/dev/null", &null_device);
  const bool null_streams =
      is_dev_null(0, null_device) && is_dev_null(1, null_device) && is_dev_null(2, null_device);
  std::string record = null_streams ? "streams=null" : "streams=inherited";
  record += getsid(0) == getpid() ? " session=own" : " session=shared";
  record += " fds=" + descriptors + " ignored=" + ignored_or_blocked_signals() + "\n";
  for (int i = 1; i < argc; ++i) {
    record += argv[i];
    record += '\0';
  }
  const char* child = std::getenv("FAKE_OPENER_CHILD");
  if (child != nullptr && *child != '\0') {
    const pid_t pid = fork();
    if (pid < 0) return 6;
    if (pid > 0) return 0;
    if (std::string(child) == "leave" && setsid() < 0) return 7;
    // Started set-user-ID root by another user, it becomes root through and through, as a
    // browser's sandbox helper does: that user may then not even signal it.
    if (std::string(child) == "root" && setuid(0) != 0) return 8;
  }
  // Written under a temporary name and renamed, so a reader never sees half a record.
  const std::string name = std::string(folder) + "/" + std::to_string(getpid());
  std::FILE* file = std::fopen((name + ".tmp").c_str(), "wb");
  if (file == nullptr) return 3;
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
  std::rename((name + ".tmp").c_str(), (name + ".rec").c_str());
  // Held until this opener ends: an opener that finds it taken runs beside another one.
  const int busy =
      open((std::string(folder) + "/busy").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (busy < 0) return 4;
  if (flock(busy, LOCK_EX | LOCK_NB) != 0) {
    std::fclose(std::fopen((name + ".overlap").c_str(), "wb"));
  }
  const int order = open((std::string(folder) + "/order").c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const std::string first = argc > 1 ? std::string(argv[1]) + '\0' : std::string();
  if (order < 0 || write(order, first.data(), first.size()) != static_cast<ssize_t>(first.size())) {
    return 5;
  }
  close(order);
  if (const char* sleep_ms = std::getenv("FAKE_OPENER_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep_ms)));
  }
  if (const char* take = std::getenv("FAKE_OPENER_TAKE")) {
    const char* after = std::getenv("FAKE_OPENER_TAKE_AFTER_MS");
    return take_entry(folder, take, after != nullptr ? std::atoi(after) : 0);
  }
  // Asked to churn, it keeps its group changing while every member sleeps: for as long as
  // asked, a relay of members, each of which sleeps for 130 ms, starts the next one and ends,
  // so that as many members are there at every look, but never the same ones for long; then
  // it hangs, asleep. The last member writes the steady clock's time to the folder's "churned"
  // as it ends. 130 ms, off the launcher's 100 ms between looks: at the same pace, a hand-over
  // from one member to the next could fall inside every look's walk of /proc for seconds,
  // and each such look would see neither.
  if (const char* churn_ms = std::getenv("FAKE_OPENER_CHURN_MS")) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(churn_ms));
    if (fork() == 0) {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(130));
        if (std::chrono::steady_clock::now() >= until) break;
        if (fork() != 0) _exit(0);
      }
      const std::string churned = std::string(folder) + "/churned";
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      append_line(churned + ".tmp", std::to_string(std::chrono::nanoseconds(now).count()));
      std::rename((churned + ".tmp").c_str(), churned.c_str());
      _exit(0);
    }
    pause();
  }
  // Asked to ask, it calls a peer and sleeps until the answer comes or the peer goes, as a
  // program calls a session bus while it starts.
  if (const char* peer = std::getenv("FAKE_OPENER_ASK")) {
    const int asking = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, peer, sizeof address.sun_path - 1);
    if (asking < 0 ||
        connect(asking, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return 9;
    }
    char answer = 0;
    if (write(asking, "?", 1) != 1 || read(asking, &answer, 1) < 0) return 10;
    return 0;
  }
  // Asked to end together, it starts a child in its group that ends them both with one signal
  // to the group: their two ends reach the launcher in one instant.
  if (std::getenv("FAKE_OPENER_END_TOGETHER") != nullptr) {
    if (fork() == 0) kill(0, SIGKILL);
    pause();
  }
  // Asked to stay busy, it shows that the launcher waits for a program that never settles
  // only up to the longer bound.
  if (std::getenv("FAKE_OPENER_BUSY") != nullptr) {
    // 20 ms of CPU time every 100 ms: more than the system's accounting can miss.
    for (;;) {
      spin_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
  }
  // Asked to hang, it shows that the launcher never waits for its opener beyond the bound.
  const char* hang_on = std::getenv("FAKE_OPENER_HANG_ON");
  if (std::getenv("FAKE_OPENER_HANG") != nullptr ||
      (hang_on != nullptr && argc > 1 && std::string(argv[1]) == hang_on)) {
    pause();
  }
  return 0;
}
