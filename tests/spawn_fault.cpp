// Loaded into the launcher with LD_PRELOAD by one end-to-end test: the call that sets up an
// opener's start that SPAWN_FAULT names fails with ENOMEM; every other call, and every call
// while SPAWN_FAULT is unset, goes to the C library's own.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

template <typename... Args>
int fail_or_call(const char* name, Args... args) {
  const char* fault = std::getenv("SPAWN_FAULT");
  if (fault != nullptr && std::strcmp(fault, name) == 0) return ENOMEM;
  using Call = int (*)(Args...);
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name))(args...);
}

}  // namespace

extern "C" {

int posix_spawn_file_actions_init(posix_spawn_file_actions_t* actions) {
  return fail_or_call("posix_spawn_file_actions_init", actions);
}

int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* actions, int fd, const char* path,
                                     int flags, mode_t mode) {
  return fail_or_call("posix_spawn_file_actions_addopen", actions, fd, path, flags, mode);
}

int posix_spawn_file_actions_addclosefrom_np(posix_spawn_file_actions_t* actions, int from) {
  return fail_or_call("posix_spawn_file_actions_addclosefrom_np", actions, from);
}

int posix_spawnattr_init(posix_spawnattr_t* attributes) {
  return fail_or_call("posix_spawnattr_init", attributes);
}

int posix_spawnattr_setsigmask(posix_spawnattr_t* attributes, const sigset_t* mask) {
  return fail_or_call("posix_spawnattr_setsigmask", attributes, mask);
}

int posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, const sigset_t* signals) {
  return fail_or_call("posix_spawnattr_setsigdefault", attributes, signals);
}

int posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags) {
  return fail_or_call("posix_spawnattr_setflags", attributes, flags);
}
}
