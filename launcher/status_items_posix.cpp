#include "status_items_posix.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>

namespace {

const BusCall kBusCall = {
    "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "", {}};

BusCall bus_call(const char* member, std::vector<std::string> arguments) {
  BusCall call = kBusCall;
  call.member = member;
  call.arguments = std::move(arguments);
  return call;
}

// A connected socket to the bus's, or -1.
int connect_to(const BusSocket& bus) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a nul, and its length is the address's: it has no nul at its
  // end, as a path has.
  const std::size_t offset = bus.abstract ? 1 : 0;
  if (bus.name.size() + offset >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path + offset, bus.name.data(), bus.name.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                  bus.name.size() + (bus.abstract ? 0 : 1));
  const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket_fd < 0) return -1;
  if (connect(socket_fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(socket_fd);
    return -1;
  }
  return socket_fd;
}

}  // namespace

std::string item_bus_name(const std::string& listed) { return listed.substr(0, listed.find('/')); }

StatusItems::StatusItems(const char* address) {
  const std::optional<BusSocket> bus = bus_socket(address == nullptr ? "" : address);
  if (!bus) return;
  socket_ = connect_to(*bus);
  if (socket_ < 0) return;
  deadline_ = std::chrono::steady_clock::now() + kBusAnswersWithin;
  if (!authenticate()) {
    drop();
    return;
  }
  const std::optional<BusMessage> hello = exchange(bus_call("Hello", {}));
  const std::optional<std::string> name = hello ? string_value(*hello) : std::nullopt;
  if (name) {
    ours_ = process_of(*name) == getpid();
  } else {
    drop();
  }
}

StatusItems::~StatusItems() { drop(); }

ProcessRecord StatusItems::processes() {
  ProcessRecord record;
  record.ours = ours_;
  const BusCall listed = {"org.kde.StatusNotifierWatcher",
                          "/StatusNotifierWatcher",
                          "org.freedesktop.DBus.Properties",
                          "Get",
                          {"org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"}};
  const std::optional<BusMessage> reply = exchange(listed);
  // With no tray, the bus answers that no one has the name: no icon is shown.
  const std::optional<std::vector<std::string>> items =
      reply ? string_list_value(*reply) : std::nullopt;
  if (!items) return record;
  for (const std::string& item : *items) {
    const std::int64_t process = process_of(item_bus_name(item));
    if (process > 0) record.processes.push_back(process);
    if (!ok()) break;
  }
  return record;
}

std::int64_t StatusItems::process_of(const std::string& name) {
  const auto known = unique_processes_.find(name);
  if (known != unique_processes_.end()) return known->second;
  const std::optional<BusMessage> reply = exchange(bus_call("GetConnectionUnixProcessID", {name}));
  const std::optional<std::uint32_t> process = reply ? number_value(*reply) : std::nullopt;
  if (!process) return 0;
  if (name.rfind(':', 0) == 0) unique_processes_[name] = *process;
  return *process;
}

std::optional<BusMessage> StatusItems::exchange(const BusCall& call) {
  if (!ok()) return std::nullopt;
  const std::uint32_t serial = ++serial_;
  deadline_ = std::chrono::steady_clock::now() + kBusAnswersWithin;
  if (!send_all(method_call(call, serial))) {
    drop();
    return std::nullopt;
  }
  for (;;) {
    const std::optional<std::size_t> size = bus_message_size(read_);
    if (!size) break;
    if (*size == 0 || read_.size() < *size) {
      if (!fill()) break;
      continue;
    }
    std::optional<BusMessage> message = read_bus_message(std::string_view(read_).substr(0, *size));
    read_.erase(0, *size);
    if (!message) break;
    // The bus also sends what no one asked for (the name it gave, signals): passed over.
    const bool answer = message->type == BusMessage::kReturn || message->type == BusMessage::kError;
    if (answer && message->reply_serial == serial) return message;
  }
  drop();
  return std::nullopt;
}

bool StatusItems::authenticate() {
  // An empty response asks the bus to take whoever the kernel says is at the other end: no user
  // number of the launcher's own is sent, so it works from another user namespace too.
  if (!send_all(std::string("\0AUTH EXTERNAL\r\n", 16))) return false;
  const std::optional<std::string> challenge = line();
  if (!challenge || challenge->rfind("DATA", 0) != 0 || !send_all("DATA\r\n")) return false;
  const std::optional<std::string> accepted = line();
  return accepted && accepted->rfind("OK ", 0) == 0 && send_all("BEGIN\r\n");
}

std::optional<std::string> StatusItems::line() {
  for (;;) {
    const std::size_t end = read_.find("\r\n");
    if (end != std::string::npos) {
      std::string text = read_.substr(0, end);
      read_.erase(0, end + 2);
      return text;
    }
    if (read_.size() > 4096 || !fill()) return std::nullopt;
  }
}

bool StatusItems::send_all(const std::string& bytes) {
  // The few bytes of a question fit in any socket's buffer: one that is full holds a bus that
  // reads nothing.
  const ssize_t sent = send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return sent == static_cast<ssize_t>(bytes.size());
}

bool StatusItems::fill() {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready = {socket_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char buffer[4096];
    const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    read_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
}

void StatusItems::drop() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  read_.clear();
}
