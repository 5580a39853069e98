#ifndef LAUNCHER_X_LIBRARY_XCB_H
#define LAUNCHER_X_LIBRARY_XCB_H

// The calls of the X project's own C binding, libxcb, and of its X-Resource binding, which
// are loaded at the first look: a run that never looks (most runs, and every run without a
// display) does not pay for loading them and the libraries they need, about a millisecond at
// each start, and a system without them still runs the launcher.
#include <xcb/res.h>
#include <xcb/xcb.h>

// The calls of libxcb that the looks make, by the names of its header.
#define LAUNCHER_XCB_CALLS(CALL)       \
  CALL(xcb_connect)                    \
  CALL(xcb_connection_has_error)       \
  CALL(xcb_disconnect)                 \
  CALL(xcb_get_file_descriptor)        \
  CALL(xcb_get_setup)                  \
  CALL(xcb_get_extension_data)         \
  CALL(xcb_setup_roots_iterator)       \
  CALL(xcb_screen_next)                \
  CALL(xcb_intern_atom)                \
  CALL(xcb_intern_atom_reply)          \
  CALL(xcb_get_property)               \
  CALL(xcb_get_property_reply)         \
  CALL(xcb_get_property_value)         \
  CALL(xcb_get_property_value_length)  \
  CALL(xcb_query_tree)                 \
  CALL(xcb_query_tree_reply)           \
  CALL(xcb_query_tree_children)        \
  CALL(xcb_query_tree_children_length) \
  CALL(xcb_get_window_attributes)      \
  CALL(xcb_get_window_attributes_reply)

// The calls of libxcb-res, which asks the X server who made a window.
#define LAUNCHER_XCB_RES_CALLS(CALL)          \
  CALL(xcb_res_query_client_ids)              \
  CALL(xcb_res_query_client_ids_reply)        \
  CALL(xcb_res_query_client_ids_ids_iterator) \
  CALL(xcb_res_client_id_value_next)          \
  CALL(xcb_res_client_id_value_value)         \
  CALL(xcb_res_client_id_value_value_length)

#define LAUNCHER_XCB_FIELD(name) decltype(&::name) name = nullptr;

struct XcbCalls {
  LAUNCHER_XCB_CALLS(LAUNCHER_XCB_FIELD)
};

struct XcbResCalls {
  LAUNCHER_XCB_RES_CALLS(LAUNCHER_XCB_FIELD)
  xcb_extension_t* extension = nullptr;  // libxcb-res's xcb_res_id
};

#undef LAUNCHER_XCB_FIELD

// libxcb's calls, loaded once for the process's life; null where it is not installed.
const XcbCalls* xcb_calls();

// libxcb-res's calls, loaded likewise; null where it is not installed.
const XcbResCalls* xcb_res_calls();

#endif  // LAUNCHER_X_LIBRARY_XCB_H
