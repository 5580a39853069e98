#include "x_library_xcb.h"

#include <dlfcn.h>

namespace {

// The library `name`, or null where it is not installed. It stays loaded to the process's end.
void* open_library(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

template <typename Call>
bool load(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  return call != nullptr;
}

// Whether every call was found in `library`; the calls are then in `calls`.
bool load_xcb(void* library, XcbCalls& calls) {
#define LAUNCHER_XCB_LOAD(name) &&load(library, #name, calls.name)
  return true LAUNCHER_XCB_CALLS(LAUNCHER_XCB_LOAD);
}

bool load_xcb_res(void* library, XcbResCalls& calls) {
  return true LAUNCHER_XCB_RES_CALLS(LAUNCHER_XCB_LOAD) &&
         load(library, "xcb_res_id", calls.extension);
#undef LAUNCHER_XCB_LOAD
}

// Loads a library's calls with `load_calls`; null if the library or one of its calls is
// missing, and the library is then unloaded.
template <typename Calls, typename Loader>
const Calls* loaded(const char* name, Loader load_calls) {
  static Calls calls;
  void* library = open_library(name);
  if (library == nullptr) return nullptr;
  if (load_calls(library, calls)) return &calls;
  dlclose(library);
  return nullptr;
}

}  // namespace

// Each loaded at its first call, once, whichever thread asks first.
const XcbCalls* xcb_calls() {
  static const XcbCalls* const calls = loaded<XcbCalls>("libxcb.so.1", load_xcb);
  return calls;
}

const XcbResCalls* xcb_res_calls() {
  // libxcb-res's calls are made on libxcb's connections: without libxcb it is no use.
  static const XcbResCalls* const calls =
      xcb_calls() != nullptr ? loaded<XcbResCalls>("libxcb-res.so.0", load_xcb_res) : nullptr;
  return calls;
}
