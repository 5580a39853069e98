#ifndef LAUNCHER_PLATFORM_H
#define LAUNCHER_PLATFORM_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "handover_rule.h"

// What the run needs from the operating system. The program links the one implementation for
// its system; tests drive the run with a recording fake.
class Platform {
 public:
  virtual ~Platform() = default;

  // Opens the named file for reading as raw bytes; null if it is missing, is a directory or
  // cannot be read. The file is closed when the returned source is destroyed.
  virtual std::unique_ptr<ByteSource> open_list(const std::string& name) = 0;

  // Hands `entry` unchanged to the program the system associates with it. Returns true when
  // the request was made and may still be under way (see wait_for_handover), false when it
  // could not be made: such an entry is dropped silently.
  virtual bool open_entry(const std::string& entry) = 0;

  // Waits until the request that open_entry made last has handed its entry over, or until
  // `bounds.limit` has passed; past that, while what the request started is still starting,
  // until `bounds.starting_limit` has passed in all. It never waits for the opened
  // program itself: whatever still runs then is left running (where the system lets the
  // launcher take in what its openers leave, as Linux does, none of it is left a zombie).
  virtual void wait_for_handover(const HandoverBounds& bounds) = 0;

  // Writes all of `bytes` to standard output, waiting while the output cannot take more. A
  // write that fails loses only these bytes: the next call tries again, and the run goes on.
  virtual void write(std::string_view bytes) = 0;

  // Blocks for the full number of seconds (at least 1).
  virtual void wait_seconds(std::int32_t seconds) = 0;

  // Shows the console's "press any key" prompt and returns once a key is pressed, or at once
  // when there is no input to wait for.
  virtual void pause() = 0;
};

// The implementation for the system the program was built for.
std::unique_ptr<Platform> make_system_platform();

#endif  // LAUNCHER_PLATFORM_H
