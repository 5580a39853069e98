// libFuzzer target for the list reader: every input, read whole and one byte at a time, must
// keep the reader's invariants.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const std::size_t chunk : {StringSource::kNever, std::size_t{1}}) {
    const std::string broken = broken_invariant(bytes, chunk);
    if (!broken.empty()) {
      std::fprintf(stderr, "%s (chunk %zu)\n", broken.c_str(), chunk);
      std::abort();
    }
  }
  return 0;
}
