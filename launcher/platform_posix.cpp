// The platform layer for Linux, macOS and other POSIX systems: the list file, the opener, the
// delay and the console, put together.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "key_wait_posix.h"
#include "opener_posix.h"
#include "output_posix.h"
#include "platform.h"
#include "signals_posix.h"

namespace {

// A 32-bit build without large-file support would refuse a list with a large inode number.
static_assert(sizeof(static_cast<struct stat*>(nullptr)->st_ino) == 8,
              "build with _FILE_OFFSET_BITS=64");

class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t count = ::read(fd_, buffer, size);
      if (count >= 0 || errno != EINTR) return count;
    }
  }

 private:
  int fd_;
};

class PosixPlatform : public Platform {
 public:
  PosixPlatform() {
    // Output that nobody reads (`launcher | head -1`) must not end the run: a failed write
    // only loses that output, as on every other kind of output.
    sigset_t none;
    sigemptyset(&none);
    routes_.route(SIGPIPE, SIG_IGN, none, 0);
  }

  std::unique_ptr<ByteSource> open_list(const std::string& name) override {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info = {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<FileSource>(fd);
  }

  bool open_entry(const std::string& entry) override { return openers_.start(entry); }

  void wait_for_handover(const HandoverBounds& bounds) override { openers_.wait_for_last(bounds); }

  void wait_seconds(std::int32_t seconds) override {
    timespec remaining = {static_cast<std::time_t>(seconds), 0};
    // A handled signal cuts the sleep short; the rest of it is still owed.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }

  void write(std::string_view bytes) override { write_output(bytes); }

  void pause() override {
    wait_for_key("Press any key to continue . . . ");
    write_output("\n");
  }

 private:
  Openers openers_;
  SignalRoutes routes_;
};

}  // namespace

std::unique_ptr<Platform> make_system_platform() { return std::make_unique<PosixPlatform>(); }
