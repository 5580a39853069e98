#include "platform.h"
#include "run.h"

// Arguments are ignored: the list file is the program's only input.
int main() {
  const std::unique_ptr<Platform> platform = make_system_platform();
  const Outcome outcome = run(*platform);
  return outcome == Outcome::kDone ? 0 : 1;
}
