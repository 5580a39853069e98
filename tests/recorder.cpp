// A Windows program that an entry can name: it leaves its command line in recorder-ran.txt in
// its working folder, to show that the launcher started it.
#include <windows.h>

#include <cstdio>

int main() {
  std::FILE* file = std::fopen("recorder-ran.txt.tmp", "wb");
  if (file == nullptr) return 1;
  std::fputs(GetCommandLineA(), file);
  std::fclose(file);
  // Renamed when complete, so the test never reads half of it.
  return MoveFileA("recorder-ran.txt.tmp", "recorder-ran.txt") ? 0 : 1;
}
