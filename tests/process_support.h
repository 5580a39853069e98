#ifndef LAUNCHER_TESTS_PROCESS_SUPPORT_H
#define LAUNCHER_TESTS_PROCESS_SUPPORT_H

// What the POSIX process and end-to-end tests ask of other processes, whose timing no test
// controls: waiting until something holds, and what /proc says of a process.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Looks at `condition` every few milliseconds until it holds or `limit` has passed; returns
// whether it held. The limit only keeps a broken case from hanging the run: it is no measure
// of speed, so it is generous.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Ends the child `pid` and reaps it: asked with SIGTERM, and killed where it has not ended a
// few seconds later. A program that catches the request may miss it (twm, through Xt's
// handling of signals, now and then does) or may still be starting and not take it.
inline void stop_child(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!eventually([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; },
                  std::chrono::seconds(5))) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Starts `argv` for a compositor of a test's own: standard input from /dev/null, output and
// errors to the file `log`, no display of the test's (DISPLAY and WAYLAND_DISPLAY unset), its
// runtime folder `runtime`, and `settings` ("NAME=VALUE") set; in a process group of its own
// where `own_group`. Returns its process id, or -1.
inline pid_t start_logged(const std::vector<const char*>& argv, const std::string& log,
                          const std::string& runtime, const std::vector<std::string>& settings,
                          bool own_group = false) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (own_group) setpgid(0, 0);
  const int null = open("/dev/null", O_RDWR);
  const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(null, 0);
  dup2(output, 1);
  dup2(output, 2);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  for (const std::string& setting : settings) putenv(const_cast<char*>(setting.c_str()));
  std::vector<const char*> command = argv;
  if (command.empty() || command.back() != nullptr) command.push_back(nullptr);
  execvp(command[0], const_cast<char* const*>(command.data()));
  _exit(127);
}

// The end of the file `path`, as much as a failure message carries of a program's log.
inline std::string end_of_file(const std::string& path) {
  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

// A process as /proc/PID/stat gives it.
struct ProcessStat {
  char state = 0;  // 'Z' for one that ended but was never reaped, 'T' for a stopped one
  pid_t parent = 0;
  pid_t group = 0;
};

// What /proc says of process `pid`, or nothing once it is gone, also when it ends while it is
// being read.
inline std::optional<ProcessStat> process_stat(pid_t pid) {
  const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[512];
  const ssize_t count = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (count <= 0) return std::nullopt;
  buffer[count] = '\0';
  // The name may hold anything, a ") " among it: the fields start after the last one.
  const std::string stat(buffer);
  const std::size_t name_end = stat.rfind(") ");
  ProcessStat result;
  if (name_end == std::string::npos ||
      std::sscanf(stat.c_str() + name_end + 2, "%c %d %d", &result.state, &result.parent,
                  &result.group) != 3) {
    return std::nullopt;
  }
  return result;
}

// The state letter of a process, or 0 once it is gone.
inline char process_state(pid_t pid) {
  const std::optional<ProcessStat> stat = process_stat(pid);
  return stat ? stat->state : 0;
}

// The process id of a process's parent, or 0 once it is gone.
inline pid_t parent_of(pid_t pid) {
  const std::optional<ProcessStat> stat = process_stat(pid);
  return stat ? stat->parent : 0;
}

// The real user id of a process, or -1 once it is gone; the owner of its /proc folder is its
// effective one.
inline long process_uid(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

// True while the caller's child `pid` has not ended; it is left to be waited for.
inline bool still_running(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

#endif  // LAUNCHER_TESTS_PROCESS_SUPPORT_H
