#include "output_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

TEST(ConsoleOutput, AFailedWriteLosesOnlyItsOwnBytes) {
  // A named pipe can lose its reader and get a new one, so a write fails and the next one can
  // still succeed.
  TempDir temp;
  const std::string fifo = (temp.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  const auto previous = signal(SIGPIPE, SIG_IGN);
  {
    DescriptorSwap output(writer, STDOUT_FILENO);
    write_output("before\n");
    char before[16] = {};
    EXPECT_EQ(read(reader, before, sizeof before), 7);
    close(reader);
    write_output("lost\n");
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    write_output("after\n");
  }
  signal(SIGPIPE, previous);
  char after[16] = {};
  EXPECT_EQ(read(reader, after, sizeof after), 6);
  EXPECT_STREQ(after, "after\n");
  close(reader);
  close(writer);
}

}  // namespace
