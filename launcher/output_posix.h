#ifndef LAUNCHER_OUTPUT_POSIX_H
#define LAUNCHER_OUTPUT_POSIX_H

#include <string_view>

// Writes all of `bytes` to standard output on POSIX systems. Output that cannot take them yet (a
// non-blocking descriptor that is full, a terminal stopped with Ctrl-S) is waited for; a write
// that really fails (a closed pipe, a full disk) loses only what is left of these bytes.
void write_output(std::string_view bytes);

#endif  // LAUNCHER_OUTPUT_POSIX_H
