// The platform layer for Windows: the shell's "open" request, Sleep, and the command
// interpreter's PAUSE. All text is 8-bit, so the ANSI forms of the calls are used.
#include <windows.h>
// shellapi.h needs the types that windows.h declares.
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform.h"
#include "wait_pieces.h"

namespace {

// The longest single Sleep: one millisecond short of INFINITE, which would never return.
constexpr std::uint64_t kLongestSleep = INFINITE - 1;

class FileSource : public ByteSource {
 public:
  explicit FileSource(HANDLE file) : file_(file) {}
  ~FileSource() override { CloseHandle(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD count = 0;
    if (!ReadFile(file_, buffer, wanted, &count, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(count);
  }

 private:
  HANDLE file_;
};

// Writes all of `bytes` to standard output. A failed write loses only what is left of them; the
// run goes on, and so does the next write.
void write_all(std::string_view bytes) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD count = 0;
    if (!WriteFile(output, bytes.data(), wanted, &count, nullptr) || count == 0) return;
    bytes.remove_prefix(count);
  }
}

class Win32Platform : public Platform {
 public:
  std::unique_ptr<ByteSource> open_list(const std::string& name) override {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened, so it counts as missing.
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<FileSource>(file);
  }

  void write(std::string_view bytes) override {
    // Line ends as Windows text mode writes them, in a console and in a redirected log alike.
    std::string text;
    text.reserve(bytes.size() + 8);
    for (const char c : bytes) {
      if (c == '\n') text += '\r';
      text += c;
    }
    write_all(text);
  }

  void open_entry(const std::string& entry) override {
    // The result is not examined: a rejected request is dropped, like a missing handler.
    ShellExecuteA(nullptr, "open", entry.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  void wait_seconds(std::int32_t seconds) override {
    // 64-bit milliseconds, since a long delay does not fit the DWORD of one Sleep.
    wait_in_pieces(static_cast<std::uint64_t>(seconds) * 1000, kLongestSleep,
                   [](std::uint64_t piece) { Sleep(static_cast<DWORD>(piece)); });
  }

  // Output is written unbuffered, so everything the run wrote is out before the command
  // interpreter writes its prompt to the same console.
  void pause() override { std::system("PAUSE"); }
};

}  // namespace

std::unique_ptr<Platform> make_system_platform() { return std::make_unique<Win32Platform>(); }
