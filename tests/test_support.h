#ifndef LAUNCHER_TESTS_TEST_SUPPORT_H
#define LAUNCHER_TESTS_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

// True where the tests run under user-mode emulation (the aarch64 build on another machine),
// whose few known gaps a test may then allow, saying so.
#ifdef LAUNCHER_TESTS_UNDER_EMULATION
constexpr bool kUnderEmulation = true;
#else
constexpr bool kUnderEmulation = false;
#endif

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "launcher-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts a descriptor in the place of one of the standard ones until destroyed.
class DescriptorSwap {
 public:
  DescriptorSwap(int fd, int place) : place_(place), saved_(dup(place)) { dup2(fd, place); }
  ~DescriptorSwap() {
    dup2(saved_, place_);
    close(saved_);
  }
  DescriptorSwap(const DescriptorSwap&) = delete;
  DescriptorSwap& operator=(const DescriptorSwap&) = delete;

 private:
  int place_;
  int saved_;
};

// Puts a descriptor on standard input until destroyed.
class StdinSwap : public DescriptorSwap {
 public:
  explicit StdinSwap(int input) : DescriptorSwap(input, STDIN_FILENO) {}
};

// Sets an environment variable, which the programs that a test starts inherit, until destroyed;
// then removes it, however the test ends.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironmentVariable() { unsetenv(name_); }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  const char* name_;
};

#endif  // LAUNCHER_TESTS_TEST_SUPPORT_H
