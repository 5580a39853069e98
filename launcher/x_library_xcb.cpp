#include "x_library_xcb.h"

#include "loaded_library_posix.h"

namespace {

// Whether every call was found in `library`; the calls are then in `calls`.
bool load_xcb(void* library, XcbCalls& calls) {
#define LAUNCHER_XCB_LOAD(name) &&load_symbol(library, #name, calls.name)
  return true LAUNCHER_XCB_CALLS(LAUNCHER_XCB_LOAD);
}

bool load_xcb_res(void* library, XcbResCalls& calls) {
  return true LAUNCHER_XCB_RES_CALLS(LAUNCHER_XCB_LOAD) &&
         load_symbol(library, "xcb_res_id", calls.extension);
#undef LAUNCHER_XCB_LOAD
}

}  // namespace

// Each loaded at its first call, once, whichever thread asks first.
const XcbCalls* xcb_calls() {
  static const XcbCalls* const calls = loaded_calls<XcbCalls>("libxcb.so.1", load_xcb);
  return calls;
}

const XcbResCalls* xcb_res_calls() {
  // libxcb-res's calls are made on libxcb's connections: without libxcb it is no use.
  static const XcbResCalls* const calls =
      xcb_calls() != nullptr ? loaded_calls<XcbResCalls>("libxcb-res.so.0", load_xcb_res) : nullptr;
  return calls;
}
