#ifndef LAUNCHER_BYTE_SOURCE_H
#define LAUNCHER_BYTE_SOURCE_H

#include <cstddef>

// A readable stream of raw bytes: a file on disk in the program, a buffer in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to `size` bytes into `buffer`; returns how many (0 at the end), or -1 on a read error.
  virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
};

#endif  // LAUNCHER_BYTE_SOURCE_H
