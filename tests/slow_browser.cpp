// A Windows GUI program that an entry can name, as a browser that is slow to start: the first
// one started becomes the browser, shows its own name (adds "shown NAME" to browser.log in its
// working folder), takes the milliseconds that starting-ms.txt gives before it makes its window
// and waits for messages, then shows the name that each later one hands it, and ends 5 s after
// its window was made ("closed NAME"). A later one hands its name to the browser's window and ends;
// while there is no window yet, the name is lost ("dropped NAME"), as a starting browser loses an
// address.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kClass[] = "LauncherTestSlowBrowser";

void log_line(const char* verdict, const char* name) {
  std::FILE* log = std::fopen("browser.log", "ab");
  if (log == nullptr) return;
  std::fprintf(log, "%s %s\n", verdict, name);
  std::fclose(log);
}

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    char name[MAX_PATH] = {};
    std::memcpy(name, data->lpData, data->cbData < MAX_PATH ? data->cbData : MAX_PATH - 1);
    log_line("shown", name);
    return TRUE;
  }
  if (message == WM_TIMER) PostQuitMessage(0);
  return DefWindowProcA(window, message, w, l);
}

int starting_ms() {
  std::FILE* file = std::fopen("starting-ms.txt", "rb");
  if (file == nullptr) return 0;
  char text[16] = {};
  std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  return std::atoi(text);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* name = std::strrchr(path, '\\') != nullptr ? std::strrchr(path, '\\') + 1 : path;
  const HANDLE running = CreateMutexA(nullptr, TRUE, "LauncherTestSlowBrowserRunning");
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    const HWND browser = FindWindowExA(HWND_MESSAGE, nullptr, kClass, nullptr);
    if (browser == nullptr) {
      log_line("dropped", name);
      return 0;
    }
    COPYDATASTRUCT data = {0, static_cast<DWORD>(std::strlen(name) + 1), const_cast<char*>(name)};
    SendMessageA(browser, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return 0;
  }
  log_line("shown", name);
  Sleep(static_cast<DWORD>(starting_ms()));
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = on_message;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClass;
  RegisterClassA(&window_class);
  // A window for messages only: it needs no display.
  const HWND window = CreateWindowA(kClass, "slow browser", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    instance, nullptr);
  if (window == nullptr) {
    log_line("no-window", name);
    return 1;
  }
  SetTimer(window, 1, 5000, nullptr);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  log_line("closed", name);
  CloseHandle(running);
  return 0;
}
