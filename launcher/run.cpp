#include "run.h"

#include <cstdint>
#include <string>

#include "contact.h"
#include "list_reader.h"

namespace {

// Reads the delay, then echoes, opens and paces every entry. Any exception counts as a
// failure, so nothing thrown while launching can skip the banner and the pause.
Outcome launch_all(ByteSource& list, Platform& platform) {
  try {
    ListReader reader(list);
    std::int32_t delay = 0;
    if (reader.read_delay(delay) == ReadStatus::kFailed) return Outcome::kFailed;
    std::string entry;
    std::string echo;
    for (;;) {
      const ReadStatus status = reader.read_line(entry);
      if (status == ReadStatus::kEnd) return Outcome::kDone;
      if (status == ReadStatus::kFailed) return Outcome::kFailed;
      // Written whole before the open request, so a redirected log is complete up to this
      // entry even if the run is stopped during the wait that follows.
      echo.assign("Opening URL: ").append(entry).append("\n");
      platform.write(echo);
      // One request at a time: requests made side by side reach a browser in any order, and
      // one that is still starting can lose them.
      if (platform.open_entry(entry)) {
        platform.wait_for_handover(kHandoverBounds);
      }
      if (delay != 0) platform.wait_seconds(delay);
    }
  } catch (...) {
    return Outcome::kFailed;
  }
}

}  // namespace

Outcome run(Platform& platform) {
  std::unique_ptr<ByteSource> list = platform.open_list(kListFileName);
  if (!list) {
    platform.write(std::string("Could not read website file; Are you missing a '") + kListFileName +
                   "' file?\n");
    platform.pause();
    return Outcome::kMissingList;
  }
  const Outcome outcome = launch_all(*list, platform);
  list.reset();
  if (outcome == Outcome::kFailed) platform.write("An error occurred. Please try later\n");
  platform.write(std::string("\nCreated By: Quorvane\nContact @ ") + kContact + "\n\n");
  platform.pause();
  return outcome;
}
