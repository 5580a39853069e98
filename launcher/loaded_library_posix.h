#ifndef LAUNCHER_LOADED_LIBRARY_POSIX_H
#define LAUNCHER_LOADED_LIBRARY_POSIX_H

// Loading a system library's calls at their first use, for the looks at windows: a run that
// never looks (most runs) does not pay for loading the libraries, and a system without them
// still runs the launcher.
#include <dlfcn.h>

// Sets `symbol` to what `library` exports as `name`; whether it was found.
template <typename Symbol>
bool load_symbol(void* library, const char* name, Symbol& symbol) {
  symbol = reinterpret_cast<Symbol>(dlsym(library, name));
  return symbol != nullptr;
}

// The library `name`'s calls, loaded with `load_calls(library, calls)` into one `Calls` for
// the process's life; null if the library or one of its calls is missing (it is then unloaded
// again). Each kind of `Calls` is loaded by one caller, once.
template <typename Calls, typename Loader>
const Calls* loaded_calls(const char* name, Loader load_calls) {
  static Calls calls;
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  if (load_calls(library, calls)) return &calls;
  dlclose(library);
  return nullptr;
}

#endif  // LAUNCHER_LOADED_LIBRARY_POSIX_H
