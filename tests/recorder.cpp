// A Windows program that an entry can name: it leaves its command line in recorder-ran.txt in
// its working folder, to show that the launcher started it. Where sleep-ms.txt holds a number,
// it also adds "start NAME" to order.txt, takes that many milliseconds to end, then adds
// "end NAME", so a test can see whether two of them ran side by side.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void add_to_order(const char* what, const char* name) {
  std::FILE* order = std::fopen("order.txt", "ab");
  if (order == nullptr) return;
  std::fprintf(order, "%s %s\n", what, name);
  std::fclose(order);
}

}  // namespace

int main() {
  std::FILE* file = std::fopen("recorder-ran.txt.tmp", "wb");
  if (file == nullptr) return 1;
  std::fputs(GetCommandLineA(), file);
  std::fclose(file);
  // Renamed when complete, so the test never reads half of it.
  if (!MoveFileExA("recorder-ran.txt.tmp", "recorder-ran.txt", MOVEFILE_REPLACE_EXISTING)) return 1;
  std::FILE* sleep_file = std::fopen("sleep-ms.txt", "rb");
  if (sleep_file == nullptr) return 0;
  char text[16] = {};
  std::fread(text, 1, sizeof text - 1, sleep_file);
  std::fclose(sleep_file);
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* name = std::strrchr(path, '\\') != nullptr ? std::strrchr(path, '\\') + 1 : path;
  add_to_order("start", name);
  Sleep(static_cast<DWORD>(std::atoi(text)));
  add_to_order("end", name);
  return 0;
}
