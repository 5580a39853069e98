// Proves that a Windows program of this build really runs: stock wine64 runs a 32-bit
// program as a silent success, so only this line counts.
#include <cstdio>

int main() { return std::puts("32-bit probe ran") < 0 ? 1 : 0; }
