// The connection to a session bus, against a listener of the test's own on a thread: the bus's
// socket is found by the name its address gives, in the file system or the abstract namespace,
// and the launcher authenticates as the kernel says it is. What a real bus and tray answer is
// the end-to-end tests'.
#include "status_items_posix.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

// A socket named `name` (a path, or with `abstract` a name in the abstract namespace) that takes
// one connection within five seconds, keeps what comes until the first line's end, answers `answer`
// and closes.
class OneBusClient {
 public:
  OneBusClient(const std::string& name, bool abstract, std::string answer) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               name.size() + (abstract ? 0 : 1));
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0) {
      ADD_FAILURE() << "cannot listen on " << name;
      return;
    }
    server_ = std::thread([this, answer] {
      // A client that never comes is the failure the test shows, not a hang.
      pollfd ready = {listener_, POLLIN, 0};
      if (poll(&ready, 1, 5000) != 1) return;
      const int connection = accept(listener_, nullptr, nullptr);
      char byte = 0;
      while (received_.find("\r\n") == std::string::npos && recv(connection, &byte, 1, 0) == 1) {
        received_ += byte;
      }
      send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(connection);
    });
  }
  ~OneBusClient() {
    if (server_.joinable()) server_.join();
    close(listener_);
  }
  OneBusClient(const OneBusClient&) = delete;
  OneBusClient& operator=(const OneBusClient&) = delete;

  // What the client sent up to its first line's end; once the answer is sent.
  std::string received() {
    if (server_.joinable()) server_.join();
    return received_;
  }

 private:
  int listener_ = -1;
  std::thread server_;
  std::string received_;
};

const std::string kAuthentication("\0AUTH EXTERNAL\r\n", 16);

TEST(StatusItems, ABusIsReachedAtTheSocketItsAddressNames) {
  const TempDir temp;
  const std::string path = (temp.path() / "bus").string();
  const std::string abstract = "launcher-test-bus-" + std::to_string(getpid());
  const struct {
    const char* kind;
    std::string name;
    bool abstract;
    std::string address;
  } cases[] = {
      {"a path", path, false, "unix:path=" + path + ",guid=0123"},
      {"an abstract name", abstract, true, "tcp:host=localhost;unix:abstract=" + abstract},
  };
  for (const auto& c : cases) {
    OneBusClient bus(c.name, c.abstract, "REJECTED EXTERNAL\r\n");
    const StatusItems items(c.address.c_str());
    EXPECT_EQ(bus.received(), kAuthentication) << c.kind;
    EXPECT_FALSE(items.ok()) << c.kind << ": a bus that refuses the launcher is not reached";
  }
}

TEST(StatusItems, NoBusIsReachedWhereNoneListens) {
  const TempDir temp;
  const std::string none = "unix:path=" + (temp.path() / "none").string();
  const char* const addresses[] = {none.c_str(), "unix:abstract=launcher-test-no-bus", "", nullptr};
  for (const char* address : addresses) {
    EXPECT_FALSE(StatusItems(address).ok()) << (address == nullptr ? "unset" : address);
  }
}

}  // namespace
