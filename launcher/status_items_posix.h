#ifndef LAUNCHER_STATUS_ITEMS_POSIX_H
#define LAUNCHER_STATUS_ITEMS_POSIX_H

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "bus_message.h"
#include "window_rule.h"

// The tray icons of a session's tray where they are status notifier items (as Qt, KDE and
// libappindicator programs show theirs, on Wayland above all): which processes show one, from
// the tray's list of items on the session bus and the bus's own record of each item's process
// (which the kernel gave it). Each exchange with the bus has a short time limit, so a bus that
// does not answer costs a look that long and no more.
class StatusItems {
 public:
  // Connects to the session bus at `address` (as DBUS_SESSION_BUS_ADDRESS gives it).
  explicit StatusItems(const char* address);
  ~StatusItems();
  StatusItems(const StatusItems&) = delete;
  StatusItems& operator=(const StatusItems&) = delete;

  // Whether the connection is up: false once the bus could not be reached, or failed to
  // answer in time.
  bool ok() const { return socket_ >= 0; }

  // The processes of the items that the tray lists: none where no tray keeps a list. Its
  // numbers are this launcher's where the bus names the launcher's own connection by its own
  // number (not so from another process namespace).
  ProcessRecord processes();

 private:
  // How long the bus has to answer one question. A bus answers in a millisecond; one that is
  // stopped must not hold the looks at the windows, which share their thread with this one.
  static constexpr std::chrono::milliseconds kBusAnswersWithin{200};

  // The reply to `call`, an error's too; nullopt (and the connection closed) where none came
  // in time or the bus broke the protocol.
  std::optional<BusMessage> exchange(const BusCall& call);
  // The process that the bus names as the owner of `name`, or 0.
  std::int64_t process_of(const std::string& name);
  bool authenticate();
  std::optional<std::string> line();
  bool send_all(const std::string& bytes);
  // Reads what has come, waiting until deadline_ at most; whether anything came.
  bool fill();
  void drop();

  int socket_ = -1;
  std::string read_;  // what has come from the bus and is not read yet
  std::chrono::steady_clock::time_point deadline_;  // of the question under way
  std::uint32_t serial_ = 0;
  bool ours_ = false;
  std::map<std::string, std::int64_t> unique_processes_;  // a unique name is never used again
};

// The bus name of an item as a tray lists it: "NAME/PATH" or "NAME".
std::string item_bus_name(const std::string& listed);

#endif  // LAUNCHER_STATUS_ITEMS_POSIX_H
