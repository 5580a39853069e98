#ifndef LAUNCHER_TESTS_FAKE_PLATFORM_H
#define LAUNCHER_TESTS_FAKE_PLATFORM_H

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "byte_source.h"
#include "platform.h"

// Serves a string's bytes at most `chunk` at a time, and reports a read error once `fail_at`
// bytes have been served, so tests can place block boundaries and I/O errors anywhere.
class StringSource : public ByteSource {
 public:
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  explicit StringSource(std::string bytes, std::size_t chunk = kNever, std::size_t fail_at = kNever)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_at_(fail_at) {}

  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    if (served_ >= fail_at_) return -1;
    const std::size_t count = std::min({size, chunk_, bytes_.size() - served_, fail_at_ - served_});
    std::memcpy(buffer, bytes_.data() + served_, count);
    served_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t fail_at_;
  std::size_t served_ = 0;
};

// A platform that records every call it receives in one transcript: the bytes written as they
// are, every other call in brackets, so the transcript shows what was printed and what was
// asked of the system, in order. The list is missing unless `list` is set, and a read error, a
// throwing open or an entry whose opener cannot be started can be asked for.
class FakePlatform : public Platform {
 public:
  std::string transcript;
  std::optional<std::string> list;
  std::size_t fail_at = StringSource::kNever;
  std::optional<std::string> throw_on_entry;
  std::optional<std::string> unstartable;
  std::string opened_name;

  std::unique_ptr<ByteSource> open_list(const std::string& name) override {
    opened_name = name;
    if (!list) return nullptr;
    return std::make_unique<StringSource>(*list, StringSource::kNever, fail_at);
  }

  bool open_entry(const std::string& entry) override {
    transcript += "[open " + entry + "]";
    if (entry == throw_on_entry) throw std::runtime_error("open failed");
    return entry != unstartable;
  }

  void wait_for_handover(const HandoverBounds& bounds) override {
    transcript += "[hand-over " + std::to_string(bounds.limit.count()) + " " +
                  std::to_string(bounds.starting_limit.count()) + "]";
  }

  void write(std::string_view bytes) override { transcript.append(bytes); }

  void wait_seconds(std::int32_t seconds) override {
    transcript += "[wait " + std::to_string(seconds) + "]";
  }

  void pause() override { transcript += "[pause]"; }
};

#endif  // LAUNCHER_TESTS_FAKE_PLATFORM_H
