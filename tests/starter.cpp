// A Windows program that an entry can name, as a browser's own launcher process: started as
// NAME.exe, it starts NAME-child.exe from its own folder and ends at once, without waiting for
// it. Exit status 1 when the child could not be started.
#include <windows.h>

#include <cstring>
#include <string>

int main() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  std::string child(path, length);
  const std::size_t extension = child.rfind('.');
  if (extension == std::string::npos) return 1;
  child.insert(extension, "-child");
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  std::string command_line = "\"" + child + "\"";
  if (!CreateProcessA(child.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    return 1;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return 0;
}
