// The connection to sway's IPC socket, against a server of the test's own on a thread: what it
// sends is framed as sway frames it, or broken as a compositor in trouble may break it.
#include "sway_windows_posix.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

// What the server answers a request with.
std::string framed(const std::string& payload, std::uint32_t type = 4,
                   std::uint32_t length = UINT32_MAX) {
  std::string reply = "i3-ipc";
  const std::uint32_t fields[2] = {
      length == UINT32_MAX ? static_cast<std::uint32_t>(payload.size()) : length, type};
  reply.append(reinterpret_cast<const char*>(fields), sizeof fields);
  return reply + payload;
}

// A tree holding one native view, made by process `pid`.
std::string tree_of(pid_t pid) {
  return R"({"id":1,"type":"root","nodes":[{"id":5,"type":"con","pid":)" + std::to_string(pid) +
         R"(,"shell":"xdg_shell"}]})";
}

// A socket at `path` that takes one connection, reads one request and checks that it is
// GET_TREE, sends `reply` and closes the connection.
class OneAnswer {
 public:
  OneAnswer(const std::string& path, std::string reply) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0) {
      ADD_FAILURE() << "cannot listen on " << path;
      return;
    }
    server_ = std::thread([this, reply] {
      const int connection = accept(listener_, nullptr, nullptr);
      char request[14] = {};
      std::uint32_t fields[2] = {};
      if (recv(connection, request, sizeof request, MSG_WAITALL) == sizeof request) {
        std::memcpy(fields, request + 6, sizeof fields);
        asked_tree_ = std::memcmp(request, "i3-ipc", 6) == 0 && fields[0] == 0 && fields[1] == 4;
      }
      send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(connection);
    });
  }
  ~OneAnswer() {
    if (server_.joinable()) server_.join();
    close(listener_);
  }
  OneAnswer(const OneAnswer&) = delete;
  OneAnswer& operator=(const OneAnswer&) = delete;

  // Whether the request was GET_TREE with no payload; once the answer has been sent.
  bool asked_tree() {
    if (server_.joinable()) server_.join();
    return asked_tree_;
  }

 private:
  int listener_ = -1;
  std::thread server_;
  bool asked_tree_ = false;
};

struct AnswerCase {
  const char* name;
  std::string reply;
  bool window;  // the view is found
};

class SwayWindowsTest : public ::testing::TestWithParam<AnswerCase> {
 protected:
  TempDir temp_;
};

// The server is this process, so sway's numbers are the test's own: its view counts.
TEST_P(SwayWindowsTest, ATreeCountsOnlyInSwaysFrame) {
  const AnswerCase& c = GetParam();
  const std::string path = (temp_.path() / "sway-ipc.sock").string();
  OneAnswer server(path, c.reply);
  SwayWindows sway(path);
  ASSERT_TRUE(sway.ok());
  const std::vector<WindowFacts> windows = sway.windows();
  EXPECT_TRUE(server.asked_tree());
  ASSERT_EQ(windows.size(), c.window ? 1u : 0u);
  if (c.window) {
    EXPECT_EQ(windows[0].client_process, getpid());
    EXPECT_TRUE(windows[0].record_ours);
  } else {
    EXPECT_FALSE(sway.ok()) << "a broken answer drops the connection";
  }
}

const AnswerCase kAnswerCases[] = {
    {"Tree", framed(tree_of(getpid())), true},
    {"OtherMagic", "i3-IPC" + framed(tree_of(getpid())).substr(6), false},
    {"OtherType", framed(tree_of(getpid()), 0), false},
    {"CutShort", framed(tree_of(getpid())).substr(0, 30), false},
    {"HeaderCutShort", "i3-ipc", false},
    {"Nothing", "", false},
    {"LongerThanAnyTree", framed(tree_of(getpid()), 4, 17u << 20), false},
};

INSTANTIATE_TEST_SUITE_P(Answers, SwayWindowsTest, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SwayWindows, ASocketThatNoOneListensOnIsNotReached) {
  const TempDir temp;
  EXPECT_FALSE(SwayWindows((temp.path() / "none").string()).ok());
  EXPECT_FALSE(SwayWindows("").ok());
  EXPECT_FALSE(SwayWindows(std::string(200, 'x')).ok());
}

}  // namespace
