/*
 * Runs the whole launcher loop against a FakePlatform and compares what it did with an expected
 * transcript. Printed text and bracketed marks for platform calls share that one string, so a case
 * checks the order of output, openings, hand-overs, waits and the pause as well as their content.
 * Each case also checks the returned outcome.
 */
#include "run.h"

#include <gtest/gtest.h>

#include <string>

#include "contact.h"
#include "fake_platform.h"

namespace {

using namespace std::string_literals;

const std::string kBanner = "\nCreated By: Quorvane\nContact @ "s + kContact + "\n\n";
// Stands in place of the banner: a missing list gives this and the pause, while kError is followed
// by the banner.
const std::string kMissing =
    "Could not read website file; Are you missing a 'websites.txt' file?\n";
const std::string kError = "An error occurred. Please try later\n";

struct RunCase {
  const char* name;
  // No value means there is no list file, which ends as kMissingList; an empty string is a list
  // without entries and ends as kDone.
  std::optional<std::string> list;
  // An offset into the list's bytes: 6 falls within "Bro" in "0\nA\nBro", so A is opened and the
  // broken line is not, while 0 fails before the delay is read.
  std::size_t fail_at;
  // Opening this entry throws: with B, the transcript has "[open B]" but no hand-over after it,
  // and C is never echoed.
  std::optional<std::string> throw_on_entry;
  std::string transcript;
  Outcome outcome;
  // Unlike a throw, an entry that cannot be started leaves the run going and the outcome kDone.
  // The default lets the other cases leave it out.
  std::optional<std::string> unstartable = {};
};

// What the run asks after a request that was made: the hand-over, within the bound, and the
// longer one for what is still starting.
const std::string kHandover = "[hand-over 5000 30000]";

TEST(Run, EchoesOpensAndPacesEachEntryThenEndsWithTheBannerAndOnePause) {
  const std::size_t never = StringSource::kNever;
  const std::string h = kHandover;
  // A final line feed adds no entry ("2\nA\nB\n" opens two), but a blank line between entries
  // does, shown as "[open ]".
  const RunCase cases[] = {
      {"delay 0: the hand-over, no waits",
       "0\nA\nB",
       never,
       {},
       "Opening URL: A\n[open A]" + h + "Opening URL: B\n[open B]" + h + kBanner + "[pause]",
       Outcome::kDone},
      {"delay 2: a wait after every hand-over, the last one too",
       "2\nA\nB\n",
       never,
       {},
       "Opening URL: A\n[open A]" + h + "[wait 2]Opening URL: B\n[open B]" + h + "[wait 2]" +
           kBanner + "[pause]",
       Outcome::kDone},
      {"blank line: an empty entry like any other",
       "1\nA\n\nB",
       never,
       {},
       "Opening URL: A\n[open A]" + h + "[wait 1]Opening URL: \n[open ]" + h +
           "[wait 1]Opening URL: B\n[open B]" + h + "[wait 1]" + kBanner + "[pause]",
       Outcome::kDone},
      {"an opener that cannot be started: no hand-over, the delay still follows",
       "1\nA\nB",
       never,
       {},
       "Opening URL: A\n[open A][wait 1]Opening URL: B\n[open B]" + h + "[wait 1]" + kBanner +
           "[pause]",
       Outcome::kDone,
       "A"},
      {"negative delay behaves like 0",
       "-3\nA",
       never,
       {},
       "Opening URL: A\n[open A]" + h + kBanner + "[pause]",
       Outcome::kDone},
      {"delay line only", "5", never, {}, kBanner + "[pause]", Outcome::kDone},
      {"empty list", "", never, {}, kBanner + "[pause]", Outcome::kDone},
      {"missing list: message and pause only",
       {},
       never,
       {},
       kMissing + "[pause]",
       Outcome::kMissingList},
      {"read error part-way: the partial line is not opened",
       "0\nA\nBro",
       6,
       {},
       "Opening URL: A\n[open A]" + h + kError + kBanner + "[pause]",
       Outcome::kFailed},
      {"read error in line 1", "0\nA", 0, {}, kError + kBanner + "[pause]", Outcome::kFailed},
      {"exception while opening: the rest is skipped", "0\nA\nB\nC", never, "B",
       "Opening URL: A\n[open A]" + h + "Opening URL: B\n[open B]" + kError + kBanner + "[pause]",
       Outcome::kFailed},
  };
  for (const RunCase& c : cases) {
    // New for each case, so that a transcript starts empty.
    FakePlatform platform;
    platform.list = c.list;
    platform.fail_at = c.fail_at;
    platform.throw_on_entry = c.throw_on_entry;
    platform.unstartable = c.unstartable;
    EXPECT_EQ(run(platform), c.outcome) << c.name;
    EXPECT_EQ(platform.transcript, c.transcript) << c.name;
    // Holds for the missing list too: the name is asked for before the run can know that there is
    // no file.
    EXPECT_EQ(platform.opened_name, "websites.txt") << c.name;
  }
}

}  // namespace
