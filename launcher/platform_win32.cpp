// The platform layer for Windows: the shell's "open" request, a bounded wait for the processes it
// starts, Sleep, and the command interpreter's PAUSE. Text is 8-bit: an entry that only UTF-8 reads
// right (a list saved as UTF-8 or UTF-16) goes through the wide forms of the calls, every other one
// through the ANSI forms exactly as it stands, so lists saved in the ANSI code page keep working.
#include <windows.h>
// objbase.h and shellapi.h need the types that windows.h declares.
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "process_tree_win32.h"
#include "text_decoder.h"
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

// The code page that reads `text` right: UTF-8 where only UTF-8 does, else the ANSI one.
UINT code_page_of(std::string_view text) { return is_utf8_beyond_ascii(text) ? CP_UTF8 : CP_ACP; }

// `text` in UTF-16, read in `code_page`, with a closing NUL; just the NUL if it cannot be
// converted. A vector, not a wstring: the library's wide strings would add 24 KB to the exe.
std::vector<wchar_t> widen(std::string_view text, UINT code_page) {
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30));
  const int wide_length = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  std::vector<wchar_t> wide(static_cast<std::size_t>(std::max(wide_length, 0)) + 1, L'\0');
  if (wide_length > 0) {
    MultiByteToWideChar(code_page, 0, text.data(), length, wide.data(), wide_length);
  }
  return wide;
}

// Writes all of `bytes` to `output`. A failed write loses only what is left of them; the run
// goes on, and so does the next write.
void write_all(HANDLE output, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD count = 0;
    if (!WriteFile(output, bytes.data(), wanted, &count, nullptr) || count == 0) return;
    bytes.remove_prefix(count);
  }
}

// Shows `text` on the console in its characters, whatever the console's own code page.
void write_console(HANDLE console, std::string_view text) {
  const std::vector<wchar_t> wide = widen(text, code_page_of(text));
  const std::size_t size = wide.size() - 1;
  std::size_t done = 0;
  while (done < size) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size - done, 16384));
    DWORD count = 0;
    if (!WriteConsoleW(console, wide.data() + done, wanted, &count, nullptr) || count == 0) return;
    done += count;
  }
}

// Asks the shell to open `file` as ShellExecute would (no owner, no parameters, no folder,
// SW_SHOWNORMAL), and returns the process that the request started, or null when it failed or
// started none (a handler already running may take it through DDE).
template <typename Info, typename Char>
HANDLE shell_open(BOOL(WINAPI* execute)(Info*), const Char* verb, const Char* file) {
  Info request = {};
  request.cbSize = sizeof request;
  // Finished before the call returns: the thread runs no message loop for a request that the
  // shell would otherwise complete later, and the program may end right after the last one.
  // No UI of the shell's own for a request it cannot carry out ("File not found.", no program
  // for a type or scheme, the "Open with" chooser): such a box is owned by this program and
  // the call would not return until someone clicked it, so one stale entry would hold an
  // unattended run for good. The request then just fails and the entry is skipped. The
  // zone check's warning for a downloaded program is not the shell's failure but the user's
  // safety, and stays (no SEE_MASK_NOZONECHECKS).
  request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  request.lpVerb = verb;
  request.lpFile = file;
  request.nShow = SW_SHOWNORMAL;
  if (!execute(&request)) return nullptr;
  return request.hProcess;
}

class Win32Platform : public Platform {
 public:
  ~Win32Platform() override {
    close_handler();
    if (com_ready_) CoUninitialize();
  }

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
    // A console shows characters; a file or pipe gets the list's own bytes.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) {
      write_console(output, text);
    } else {
      write_all(output, text);
    }
  }

  bool open_entry(const std::string& entry) override {
    // The shell may hand the request to extensions that use COM, which must be set up first,
    // once, on this thread.
    if (!com_ready_) {
      com_ready_ =
          SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    }
    close_handler();
    // A rejected request is dropped, like a missing handler.
    if (code_page_of(entry) == CP_UTF8) {
      const std::vector<wchar_t> wide = widen(entry, CP_UTF8);
      handler_ = shell_open<SHELLEXECUTEINFOW>(ShellExecuteExW, L"open", wide.data());
    } else {
      handler_ = shell_open<SHELLEXECUTEINFOA>(ShellExecuteExA, "open", entry.c_str());
    }
    return handler_ != nullptr;
  }

  // The shell's request ends once it has started the handler's process. That process hands the
  // entry over to a browser already running and ends, or is the browser; or it is a browser's
  // own launcher, which starts the browser's process, which does that in turn, and ends at once.
  void wait_for_handover(const HandoverBounds& bounds) override {
    if (handler_ != nullptr) {
      wait_for_process_tree(handler_, bounds);
    }
    close_handler();
  }

  void wait_seconds(std::int32_t seconds) override {
    // 64-bit milliseconds, since a long delay does not fit the DWORD of one Sleep.
    wait_in_pieces(static_cast<std::uint64_t>(seconds) * 1000, kLongestSleep,
                   [](std::uint64_t piece) { Sleep(static_cast<DWORD>(piece)); });
  }

  // Output is written unbuffered, so everything the run wrote is out before the command
  // interpreter writes its prompt to the same console.
  void pause() override { std::system("PAUSE"); }

 private:
  void close_handler() {
    if (handler_ != nullptr) CloseHandle(handler_);
    handler_ = nullptr;
  }

  bool com_ready_ = false;
  HANDLE handler_ = nullptr;  // the process that the last request started, if it gave one
};

}  // namespace

std::unique_ptr<Platform> make_system_platform() { return std::make_unique<Win32Platform>(); }
