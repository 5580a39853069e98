#ifndef LAUNCHER_DISPLAY_WINDOWS_XCB_H
#define LAUNCHER_DISPLAY_WINDOWS_XCB_H

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "window_rule.h"
#include "x_library_xcb.h"
#include "x_properties_xcb.h"

// A reply of libxcb's, which the caller frees.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using Owned = std::unique_ptr<Reply, FreeReply>;

// One connection to the X display that DISPLAY names, and what it tells of the windows on it.
// Every call blocks until the display answers.
class DisplayWindows {
 public:
  // Connects through libxcb's `x`, and asks who made each window through libxcb-res's `res`
  // where that is given and the display has the X-Resource extension.
  DisplayWindows(const XcbCalls& x, const XcbResCalls* res);
  ~DisplayWindows();
  DisplayWindows(const DisplayWindows&) = delete;
  DisplayWindows& operator=(const DisplayWindows&) = delete;

  // Whether the display still answers: a broken connection is made again at a later look.
  bool ok() const;

  // The facts of the windows a program may show itself in: those of the manager's client
  // list, which may lag behind the tree, the root's children, which are the programs' windows
  // where no manager reparents them and the frames of one that does, and the windows inside
  // those frames down to the deepest depth. All asked afresh.
  std::vector<WindowFacts> windows();

  // The processes of the display's local clients, as the server's record names them, asked
  // afresh, with whether its numbers are this launcher's; none where it keeps no record.
  ProcessRecord clients();

 private:
  std::vector<xcb_window_t> client_list();
  std::vector<xcb_window_t> children_of(const std::vector<xcb_window_t>& parents);
  std::vector<WindowFacts> facts_of(const std::vector<xcb_window_t>& windows, bool listed,
                                    int depth);
  std::vector<std::int64_t> recorded_processes(xcb_res_query_client_ids_cookie_t cookie);
  std::int64_t recorded_process(xcb_res_query_client_ids_cookie_t cookie);

  // One window's facts, asked for (ask) and then read by what each answer tells.
  struct Asked;
  Asked ask(xcb_window_t window);
  void read_attributes(const Asked& asked, WindowFacts& window);
  void read_properties(const Asked& asked, WindowFacts& window);
  void read_client(const Asked& asked, WindowFacts& window);

  // A property's reply, null for an error; and its value, empty for none.
  Owned<xcb_get_property_reply_t> property(xcb_get_property_cookie_t cookie);
  PropertyValue value_of(const xcb_get_property_reply_t* reply) const;

  const XcbCalls& x_;
  const XcbResCalls* res_ = nullptr;  // null where the server keeps no record to ask
  bool record_ours_ = false;          // the record's process numbers are this launcher's
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  std::vector<xcb_atom_t> atoms_;
  std::string machine_;  // this machine's name, as programs set WM_CLIENT_MACHINE
};

#endif  // LAUNCHER_DISPLAY_WINDOWS_XCB_H
