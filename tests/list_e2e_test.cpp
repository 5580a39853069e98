// End-to-end tests of the list: what the launcher reads, echoes and hands on, and how it
// reports a list it cannot read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// The fourth entry is shell syntax that would create files if a shell read it, and the fifth holds
// bytes that are not valid UTF-8. The empty last entry makes a blank final line, which still
// counts as an entry.
TEST_F(LauncherTest, HandsEveryEntryToTheOpenerAsOneUnchangedArgument) {
  const std::vector<std::string> entries = {
      "https://example.com/a?x=1&y=2",
      "  spaced entry\twith tab  ",
      "quotes \"double\" and 'single'",
      "$(touch pwned); touch pwned2 & echo | cat `touch pwned3`",
      "caf\xC3\xA9 \xFF\x80 bytes",
      "lone\rreturn",
      "",
  };
  // The first line is the delay in seconds. Lines end in CR LF here, and the CR before the LF must
  // be dropped, while the one inside "lone\rreturn" belongs to its entry and must survive.
  std::string list = "0\r\n";
  for (const std::string& entry : entries) list += entry + "\r\n";
  write_file(work() / "websites.txt", list);

  const Finished result = run_launcher();

  std::string expected_out;
  for (const std::string& entry : entries) expected_out += "Opening URL: " + entry + "\n";
  EXPECT_EQ(result.out, expected_out + kBanner + kPrompt);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  // Echoes come in list order, but the records are compared sorted, so both sides have to be
  // sorted the same way.
  EXPECT_EQ(opener_records(entries.size()), sorted_records(entries));
  for (const char* name : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(work() / name)) << name;
  }
}

TEST_F(LauncherTest, EndsAtTheLastLineWithoutAPhantomEntry) {
  struct Case {
    const char* list;
    std::vector<std::string> entries;
  };
  // A final newline starts no further entry, and a missing one loses none. The byte 0x1A at the
  // start of a line ends the list, so "Ignored" is neither echoed nor opened. The escape stops
  // before "I" because that is no hex digit; text starting with a to f would be swallowed by it.
  const Case cases[] = {
      {"0\nA\nB\n", {"A", "B"}},
      {"0\nA\nB", {"A", "B"}},
      {"0\n", {}},
      {"0\nA\n\x1aIgnored\n", {"A"}},
  };
  for (const Case& c : cases) {
    // Records left by the case before would otherwise be counted with this one's.
    clear_records();
    write_file(work() / "websites.txt", c.list);
    const Finished result = run_launcher();
    std::string expected_out;
    for (const std::string& entry : c.entries) expected_out += "Opening URL: " + entry + "\n";
    // A phantom entry would show here as an extra "Opening URL: " line with nothing after it.
    EXPECT_EQ(result.out, expected_out + kBanner + kPrompt) << c.list;
    EXPECT_EQ(result.exit_status, 0) << c.list;
    EXPECT_EQ(opener_records(c.entries.size()), sorted_records(c.entries)) << c.list;
  }
}

TEST_F(LauncherTest, ReportsAListThatCannotBeOpenedAndExitsWith1) {
  struct Case {
    const char* name;
    // A plain function pointer, so the table's lambdas can capture nothing and get the list's path
    // as their argument.
    void (*make)(const fs::path& list);
  };
  // Linux lets a directory be opened for reading and fails at the read, yet it must get the same
  // message as a missing file. The last link's relative target resolves in its own folder, back to
  // itself.
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"a directory", [](const fs::path& list) { fs::create_directory(list); }},
      {"a dangling link", [](const fs::path& list) { fs::create_symlink("nowhere", list); }},
      {"a link to itself", [](const fs::path& list) { fs::create_symlink("websites.txt", list); }},
  };
  for (const Case& c : cases) {
    // Removes a link itself and not its target, takes a directory too, and accepts that nothing is
    // there on the first round.
    fs::remove_all(work() / "websites.txt");
    c.make(work() / "websites.txt");
    const Finished result = run_launcher();
    EXPECT_EQ(result.out, kMissing + kPrompt) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.exit_status, 1) << c.name;
  }
  // No case clears the records, so this one check covers all four runs.
  EXPECT_TRUE(opener_records(0).empty());
}

TEST_F(LauncherTest, ReportsAnUnreadableListAsOneThatCannotBeOpened) {
  // Permissions do not stop root, so a test run as root runs the launcher as the user nobody.
  if (geteuid() == 0 && !can_become_nobody()) {
    GTEST_SKIP() << "run as root where no other user exists (a user namespace mapping root only)";
  }
  // The content is a valid list, so the permissions alone can cause the failure. It has to be
  // written before they are taken away.
  write_file(work() / "websites.txt", "0\nA\n");
  fs::permissions(work() / "websites.txt", fs::perms::none);
  const Finished result = finish(start(Launch().unprivileged()));
  EXPECT_EQ(result.out, kMissing + kPrompt);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(opener_records(0).empty());
}

TEST_F(LauncherTest, ReportsAReadErrorAndExitsWith1) {
  // Reading a process's memory from offset 0 fails with an I/O error once the file is open.
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
  fs::create_symlink("/proc/self/mem", work() / "websites.txt");
  const Finished result = run_launcher();
  // Unlike a list that cannot be opened, a failed read still prints the banner before the prompt;
  // both exit with 1.
  EXPECT_EQ(result.out, "An error occurred. Please try later\n" + kBanner + kPrompt);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 1);
}

TEST_F(LauncherTest, SkipsEntriesThatTheOpenerCannotOpenSilently) {
  // A file that is not there, a type with no program, a scheme with no handler.
  write_file(work() / "websites.txt", "0\nnosuch.txt\nnosuch.zzq\nnosuchscheme:thing\nlast\n");
  // The first three entries contain "nosuch" and "last" does not, so a single record is expected
  // although all four are echoed.
  const Finished result = run_launcher(Launch().opener(FakeOpener().fail_on("nosuch")));
  EXPECT_EQ(result.out,
            "Opening URL: nosuch.txt\nOpening URL: nosuch.zzq\nOpening URL: nosuchscheme:thing\n"
            "Opening URL: last\n" +
                kBanner + kPrompt);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(opener_records(1), sorted_records({"last"}));
}

TEST_F(LauncherTest, CarriesOnWhenNoOpenerCanBeStarted) {
  write_file(work() / "websites.txt", "0\nA\nB\n");
  // The search path is the record folder alone, which holds no opener. Both entries are still
  // echoed and the exit status stays 0.
  const Finished result = finish(start(Launch().path(records().string())));
  EXPECT_EQ(result.out, "Opening URL: A\nOpening URL: B\n" + kBanner + kPrompt);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

// Peak resident memory of a running process in KiB, from /proc; 0 once it is gone.
long peak_kib(pid_t pid) {
  const std::string status = read_file(fs::path("/proc") / std::to_string(pid) / "status");
  const std::size_t at = status.find("VmHWM:");
  // Skips the six characters of "VmHWM:"; atol then passes over the blanks and stops at the unit,
  // so "VmHWM:   5120 kB" gives 5120.
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

TEST_F(LauncherTest, ALineLongerThanOneMebibyteEndsTheListWithTheErrorMessage) {
  if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc here";
  struct Case {
    const char* name;
    void (*make)(const fs::path& list);
    std::string echoes;
  };
  // /dev/zero never yields a newline, so not even the delay line completes and nothing is echoed.
  // In the second case A precedes the line of 1,048,577 bytes and is echoed, while B after it must
  // not be.
  const Case cases[] = {
      {"a link to /dev/zero", [](const fs::path& list) { fs::create_symlink("/dev/zero", list); },
       ""},
      {"one byte over the bound",
       [](const fs::path& list) {
         write_file(list, "0\nA\n" + std::string((1 << 20) + 1, 'x') + "\nB\n");
       },
       "Opening URL: A\n"},
  };
  // Far above what the bound needs, even under the sanitizers, and far below what an unbounded
  // line reaches within a second.
  constexpr long kLimitKib = 512 * 1024;
  for (const Case& c : cases) {
    fs::remove_all(work() / "websites.txt");
    c.make(work() / "websites.txt");
    // Started without waiting for its end, since its memory can be sampled only while it runs.
    const pid_t launcher = start();
    long peak = 0;
    while (still_running(launcher) && peak <= kLimitKib) {
      // The kernel's figure is itself a high-water mark, so a peak between two samples still shows
      // in the later one.
      peak = std::max(peak, peak_kib(launcher));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A launcher that reads without a bound might never end, and finish would then wait on it.
    if (peak > kLimitKib) kill(launcher, SIGKILL);
    const Finished result = finish(launcher);
    EXPECT_LE(peak, kLimitKib) << c.name;
    EXPECT_EQ(result.out, c.echoes + "An error occurred. Please try later\n" + kBanner + kPrompt)
        << c.name;
    EXPECT_EQ(result.exit_status, 1) << c.name;
  }
}

TEST_F(LauncherTest, PassesLongEntriesOnUnchanged) {
  std::string long_entry;
  // The bytes cycle from 32 to 254, which leaves out newline, CR and 0x1A, any of which could
  // change how the list is split. At 100 KiB the entry still fits in one argument.
  for (int i = 0; long_entry.size() < 100 * 1024; ++i)
    long_entry += static_cast<char>(32 + i % 223);
  // Exactly 1,048,576 bytes, the longest line accepted: one byte more ends the list in the test
  // above.
  const std::string huge_entry(1 << 20, 'y');
  write_file(work() / "websites.txt", "0\n" + long_entry + "\n" + huge_entry + "\nafter\n");
  const Finished result = run_launcher();
  EXPECT_EQ(result.out, "Opening URL: " + long_entry + "\nOpening URL: " + huge_entry +
                            "\nOpening URL: after\n" + kBanner + kPrompt);
  EXPECT_EQ(result.exit_status, 0);
  // Linux takes at most 128 KiB in one argument, so the 1 MiB entry cannot be handed over and
  // is dropped like any other rejected request.
  EXPECT_EQ(opener_records(2), sorted_records({long_entry, "after"}));
}

TEST_F(LauncherTest, AsksTheSystemForTheWholeOfTheLongestDelay) {
  REQUIRE_INSTALLED({"strace", "strace"});
  write_file(work() / "websites.txt", "2147483647\nA\n");
  const fs::path trace = temp_.path() / "trace";
  const std::string strace = found_on_path("strace");
  // The wrapper holds bare pointers into `strace` and `trace`, so both strings must outlive this
  // call.
  const pid_t tracer = start(Launch().wrapper(
      {strace.c_str(), "-o", trace.c_str(), "-e", "trace=clock_nanosleep,nanosleep"}));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string traced;
  bool tracer_ended = false;
  // "nanosleep(" is also the tail of "clock_nanosleep(", so one search finds either call.
  while (traced.find("nanosleep(") == std::string::npos && !tracer_ended &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    traced = read_file(trace);
    // With WNOHANG this returns 0 while the tracer runs. Once it returns the process id the tracer
    // is reaped and must not be waited for again.
    tracer_ended = waitpid(tracer, nullptr, WNOHANG) == tracer;
  }
  // The launcher would sleep for 68 years: end it and its tracer together.
  kill(-tracer, SIGKILL);
  if (!tracer_ended) waitpid(tracer, nullptr, 0);
  // Skips only where the tracer ended without recording a sleep; one still running at the deadline
  // goes on to the check below and fails it.
  if (tracer_ended && traced.find("nanosleep(") == std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here: " << read_file(temp_.path() / "err");
  }
  // The delay must arrive whole in one call: a value cut short, or a wait split into shorter
  // sleeps, would not match.
  EXPECT_NE(traced.find("{tv_sec=2147483647, tv_nsec=0}"), std::string::npos) << traced;
}

}  // namespace
