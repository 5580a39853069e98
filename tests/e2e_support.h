#ifndef LAUNCHER_TESTS_E2E_SUPPORT_H
#define LAUNCHER_TESTS_E2E_SUPPORT_H

// What the end-to-end tests share: the built launcher in a temporary folder, with a recording
// fake opener first on PATH, and what it is expected to print.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contact.h"
#include "process_support.h"
#include "test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::string_literals;

inline const std::string kBanner = "\nCreated By: Quorvane\nContact @ "s + kContact + "\n\n";
inline const std::string kPrompt = "Press any key to continue . . . \n";
inline const std::string kMissing =
    "Could not read website file; Are you missing a 'websites.txt' file?\n";

// How much later than its rule says a wait may end on a loaded machine, where each of the
// launcher's looks, a tenth of a second apart, and each start of a program can be held up.
inline constexpr std::chrono::milliseconds kLoadedMachineMargin{3000};

// Where `program` is found on PATH, or "" where it is not.
inline std::string found_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', at), folders.size());
    const std::string candidate = folders.substr(at, end - at) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// A program that a test runs, and the Debian package that installs it.
struct Needed {
  std::string program;  // "" for none
  const char* package;
};

// The packages of the programs in `needed` that are not on PATH, as "xvfb, twm"; "" for none.
inline std::string missing_packages(std::initializer_list<Needed> needed) {
  std::string missing;
  for (const Needed& need : needed) {
    if (need.program.empty() || !found_on_path(need.program).empty()) continue;
    missing += (missing.empty() ? "" : ", ") + std::string(need.package);
  }
  return missing;
}

// Ends the test where a program it runs is missing: as a failure that names the packages, for
// a test that did not run has not passed; as a skip under emulation only, whose root need not
// hold the native machine's programs.
#define REQUIRE_INSTALLED(...)                                                                 \
  do {                                                                                         \
    const std::string missing = missing_packages({__VA_ARGS__});                               \
    if (!missing.empty() && kUnderEmulation) GTEST_SKIP() << "not installed: " << missing;     \
    if (!missing.empty()) {                                                                    \
      GTEST_FAIL() << "not installed: " << missing << " (scripts/setup-debian installs them)"; \
    }                                                                                          \
  } while (false)

// A TCP port on 127.0.0.1 that takes connections into its backlog, for as long as it lives.
class LoopbackPort {
 public:
  LoopbackPort() {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const auto* any = reinterpret_cast<sockaddr*>(&address);
    if (bind(fd_, any, size) == 0 && listen(fd_, 16) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~LoopbackPort() { close(fd_); }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  // Its number, or 0 where it could not be set up.
  int port() const { return port_; }
  std::string text() const { return std::to_string(port_); }

 private:
  int fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port_ = 0;
};

struct Finished {
  bool timed_out = false;  // it was still running at its time limit, and was killed then
  int exit_status = -1;
  std::string out;
  std::string err;
};

// How the fake opener (fake_opener.cpp) behaves: its settings reach it through the environment
// of the launcher that starts it, set in the launcher's process only. By default it leaves a
// record of how it was started and of its arguments, and ends at once.
//   sleep_ms(N)  ends N ms later.
//   hang()       never ends; hang_on(E) only when its entry is E.
//   busy()       never ends, and uses some CPU time all along: a program that never settles.
//   churn_ms(N)  never ends; for N ms its one other member is replaced by a new one every
//                130 ms, with no CPU time to speak of: a group that changes while it is
//                asleep, though always as large. When its last member ended is told by
//                stamp("churned").
//   take(H, N)   never ends; N ms after its start, takes the entry as H says: "connect:PORT"
//                connects to 127.0.0.1 on PORT and holds the connection, "open:PATH" opens
//                PATH and holds it, "glance:PATH" starts 20 helpers one after another, each
//                of which opens PATH, reads a byte and closes it 30 ms later (as an opener
//                tells a file's type). When it took it is told by stamp("taken").
//   end_together()  after its record, starts a child in its group that kills the group, so
//                that the opener and the child end in one instant.
//   ask(PATH)    after its record, connects to the local socket PATH, writes a byte and
//                sleeps until a byte comes back or the peer goes, then ends: a program that
//                calls a session bus while it starts.
//   fail_on(P)   for an entry that starts with P, fails as xdg-open does for what it cannot
//                open: a message on standard error, status 4, and no record.
//   child(K)     hands over through a child that it starts in its process group ("stay", as
//                gio open starts a browser's client) or that leaves the group ("leave", as a
//                crash helper does) or that becomes root in it ("root", where the opener is
//                set-user-ID root), and ends at once; the child does all of the above but
//                the record's look at how the opener was started, and the record carries the
//                child's process id. An empty K is no child.
//   browser(N)   acts as a browser with a remote interface that is busy starting for N ms,
//                and nothing else: every other setting is passed over (see fake_opener.cpp).
class FakeOpener {
 public:
  FakeOpener& sleep_ms(int ms) { return set("FAKE_OPENER_SLEEP_MS", std::to_string(ms)); }
  FakeOpener& hang() { return set("FAKE_OPENER_HANG", "1"); }
  FakeOpener& hang_on(std::string entry) { return set("FAKE_OPENER_HANG_ON", std::move(entry)); }
  FakeOpener& busy() { return set("FAKE_OPENER_BUSY", "1"); }
  FakeOpener& churn_ms(int ms) { return set("FAKE_OPENER_CHURN_MS", std::to_string(ms)); }
  FakeOpener& end_together() { return set("FAKE_OPENER_END_TOGETHER", "1"); }
  FakeOpener& fail_on(std::string prefix) { return set("FAKE_OPENER_FAIL_ON", std::move(prefix)); }
  FakeOpener& ask(std::string path) { return set("FAKE_OPENER_ASK", std::move(path)); }
  FakeOpener& take(std::string how, int after_ms) {
    set("FAKE_OPENER_TAKE_AFTER_MS", std::to_string(after_ms));
    return set("FAKE_OPENER_TAKE", std::move(how));
  }
  FakeOpener& child(const std::string& kind) {
    return kind.empty() ? *this : set("FAKE_OPENER_CHILD", kind);
  }
  FakeOpener& browser(int starting_ms) {
    return set("FAKE_OPENER_BROWSER", std::to_string(starting_ms));
  }

  // Puts the settings in this process's environment: for the launcher's process only.
  void apply() const {
    for (const auto& [name, value] : settings_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  FakeOpener& set(std::string name, std::string value) {
    settings_.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  std::vector<std::pair<std::string, std::string>> settings_;
};

// How an end-to-end test starts the launcher: each setting's default is what most cases want.
class Launch {
 public:
  // Standard input; /dev/null by default.
  Launch& input(int fd) {
    input_ = fd;
    return *this;
  }
  // Standard output; the file "out" by default.
  Launch& output(int fd) {
    output_ = fd;
    return *this;
  }
  // PATH; by default the folder of the fake opener, then the system's folders.
  Launch& path(std::string search_path) {
    path_ = std::move(search_path);
    return *this;
  }
  // The launcher program to run (a path); the one this build made by default.
  Launch& program(std::string path) {
    program_ = std::move(path);
    return *this;
  }
  // A command to run it under, such as a tracer.
  Launch& wrapper(std::vector<const char*> command) {
    wrapper_ = std::move(command);
    return *this;
  }
  // As the user nobody, where the test runs as root: permissions do not stop root.
  Launch& unprivileged() {
    unprivileged_ = true;
    return *this;
  }
  // How the fake opener behaves.
  Launch& opener(FakeOpener how) {
    opener_ = std::move(how);
    return *this;
  }
  // How long it may run before it is killed; by default, as long as it runs.
  Launch& time_limit(std::chrono::milliseconds limit) {
    time_limit_ = limit;
    return *this;
  }

  int input_ = -1;
  int output_ = -1;
  std::string path_;
  std::string program_;
  std::vector<const char*> wrapper_;
  bool unprivileged_ = false;
  FakeOpener opener_;
  std::chrono::milliseconds time_limit_{0};
};

// One launcher process: its own working folder, a fake opener on PATH, output to files.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work());
    fs::create_directories(bin());
    fs::create_directories(records());
    fs::create_symlink(FAKE_OPENER, bin() / "xdg-open");
  }

  fs::path work() const { return temp_.path() / "work"; }
  fs::path bin() const { return temp_.path() / "bin"; }
  fs::path records() const { return temp_.path() / "records"; }

  // Starts the launcher in its working folder and a process group of its own, with standard
  // error to the file "err", and returns its process id.
  pid_t start(const Launch& how = Launch()) {
    const std::string search_path =
        how.path_.empty() ? bin().string() + ":/usr/bin:/bin" : how.path_;
    std::vector<const char*> argv = how.wrapper_;
    const char* program = how.program_.empty() ? LAUNCHER_BINARY : how.program_.c_str();
    argv.insert(argv.end(), {program, "--ignored-argument", nullptr});
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      // As from an interactive shell, whatever ignores these in the test's own parent.
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      const int in = how.input_ >= 0 ? how.input_ : open("/dev/null", O_RDONLY);
      const int out = how.output_ >= 0 ? how.output_
                                       : open((temp_.path() / "out").c_str(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open((temp_.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (chdir(work().c_str()) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
        _exit(120);
      }
      setenv("PATH", search_path.c_str(), 1);
      setenv("FAKE_OPENER_RECORDS", records().c_str(), 1);
      how.opener_.apply();
      if (how.unprivileged_ && geteuid() == 0) become_nobody(argv);
      execv(argv[0], const_cast<char* const*>(argv.data()));
      _exit(121);
    }
    return pid;
  }

  // Waits for the launcher `pid` to end, for at most `limit` unless that is 0, and then kills
  // its process group.
  Finished finish(pid_t pid, std::chrono::milliseconds limit = std::chrono::milliseconds(0)) {
    Finished result;
    int status = 0;
    bool reaped = false;
    if (limit.count() > 0) {
      reaped = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
      result.timed_out = !reaped;
      if (!reaped) kill(-pid, SIGKILL);
    }
    if (!reaped && waitpid(pid, &status, 0) != pid) return result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(temp_.path() / "out");
    result.err = read_file(temp_.path() / "err");
    return result;
  }

  // Runs the launcher to its end, by default with standard input from /dev/null.
  Finished run_launcher(const Launch& how = Launch()) {
    return finish(start(how), how.time_limit_);
  }

  // Runs the launcher as run_launcher does, and sets `elapsed` to how long that took.
  Finished run_launcher_timed(std::chrono::steady_clock::duration& elapsed,
                              const Launch& how = Launch()) {
    const auto started = std::chrono::steady_clock::now();
    Finished result = run_launcher(how);
    elapsed = std::chrono::steady_clock::now() - started;
    return result;
  }

  // Empties the fake opener's record folder, for the next case of a table.
  void clear_records() {
    fs::remove_all(records());
    fs::create_directories(records());
  }

  // The records of the fake opener, sorted (a record carries no order; start_order() has it).
  // Waits for `expected` of them: an opener's child may write its record after the launcher
  // has gone on past the hand-over's bound, or ended.
  std::vector<std::string> opener_records(std::size_t expected) {
    std::vector<fs::path> found;
    eventually(
        [&] {
          found.clear();
          for (const fs::directory_entry& entry : fs::directory_iterator(records())) {
            if (entry.path().extension() == ".rec") found.push_back(entry.path());
          }
          return found.size() >= expected;
        },
        std::chrono::seconds(60));
    std::vector<std::string> records;
    for (const fs::path& path : found) records.push_back(read_file(path));
    std::sort(records.begin(), records.end());
    return records;
  }

  // Writes a list of `count` numbered addresses with delay 0; returns them, and sets `echoes`
  // to the lines the launcher writes for them.
  std::vector<std::string> write_numbered_list(int count, std::string& echoes) {
    std::string list = "0\n";
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back("https://example.com/" + std::to_string(i));
      list += entries.back() + "\n";
      echoes += "Opening URL: " + entries.back() + "\n";
    }
    write_file(work() / "websites.txt", list);
    return entries;
  }

  // The process ids of the openers that left a record.
  std::vector<pid_t> opener_pids() {
    std::vector<pid_t> pids;
    for (const fs::directory_entry& entry : fs::directory_iterator(records())) {
      if (entry.path().extension() == ".rec") pids.push_back(std::stoi(entry.path().stem()));
    }
    return pids;
  }

  // Ends every opener that left a record, such as those asked to hang.
  void kill_openers() {
    for (const pid_t pid : opener_pids()) kill(pid, SIGKILL);
  }

  // The openers' first arguments in the order the openers started.
  std::vector<std::string> start_order() {
    const std::string order = read_file(records() / "order");
    std::vector<std::string> entries;
    for (std::size_t at = 0, end = 0; (end = order.find('\0', at)) != std::string::npos;
         at = end + 1) {
      entries.push_back(order.substr(at, end - at));
    }
    return entries;
  }

  // When the opener wrote the stamp `name` ("churned", "taken"), by the steady clock; nothing
  // before it has written it.
  std::optional<std::chrono::steady_clock::time_point> stamp(const std::string& name) {
    const std::string written = read_file(records() / name);
    if (written.empty()) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(written)));
  }

  // Whether an opener started while another one was still running.
  bool openers_overlapped() {
    for (const fs::directory_entry& entry : fs::directory_iterator(records())) {
      if (entry.path().extension() == ".overlap") return true;
    }
    return false;
  }

  TempDir temp_;

  // Whether a child of this process can become the user nobody: not in a user namespace that
  // maps root alone.
  static bool can_become_nobody() {
    const pid_t child = fork();
    if (child == 0) {
      _exit(setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  // In the child, as root: goes on as the user and group nobody (65534), which then runs the
  // launcher, opened while still root, whatever the permissions of the folders on its path.
  static void become_nobody(const std::vector<const char*>& argv) {
    const int program = open(argv[0], O_RDONLY | O_CLOEXEC);
    if (program < 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(122);
    }
    fexecve(program, const_cast<char* const*>(argv.data()), environ);
    _exit(121);
  }
};

inline std::string record_of(const std::string& entry) {
  return "streams=null session=own fds=0,1,2 ignored=none\n" + entry + '\0';
}

inline std::vector<std::string> sorted_records(const std::vector<std::string>& entries) {
  std::vector<std::string> records;
  for (const std::string& entry : entries) records.push_back(record_of(entry));
  std::sort(records.begin(), records.end());
  return records;
}

// How a fake opener hands its entry over: itself, or through a child that it starts in its own
// process group before it ends at once, as a desktop's opener starts the browser's client.
struct OpenerKind {
  const char* name;
  const char* child;  // FakeOpener::child's kind: empty for none
};
inline const OpenerKind kOpenerKinds[] = {{"the opener itself", ""}, {"a child it leaves", "stay"}};

#endif  // LAUNCHER_TESTS_E2E_SUPPORT_H
