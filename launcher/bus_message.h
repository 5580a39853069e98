#ifndef LAUNCHER_BUS_MESSAGE_H
#define LAUNCHER_BUS_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The little of the D-Bus wire format that the launcher speaks to a session bus: method calls
// whose arguments are strings, and the replies it reads (a string, a number, a list of strings
// in a variant). Only bytes in and out; the socket is the caller's.

// A method call to make.
struct BusCall {
  std::string destination;
  std::string path;
  std::string interface;
  std::string member;
  std::vector<std::string> arguments;  // each a string ("s")
};

// `call` as the bytes of a message numbered `serial`, in little-endian order.
std::string method_call(const BusCall& call, std::uint32_t serial);

// The longest message the launcher reads: its replies are short, and a peer that announces
// more is not read on.
constexpr std::size_t kLongestBusMessage = 1 << 20;

// How many bytes the message at the start of `bytes` takes: 0 while its fixed header is not all
// there yet; nullopt where that header is not a message's or announces more than
// kLongestBusMessage.
std::optional<std::size_t> bus_message_size(std::string_view bytes);

// What the launcher reads of a message.
struct BusMessage {
  enum Type : std::uint8_t { kCall = 1, kReturn = 2, kError = 3, kSignal = 4 };
  std::uint8_t type = 0;
  std::uint32_t reply_serial = 0;  // the call it answers, or 0
  std::string signature;           // the body's
  std::string body;
  bool big_endian = false;
};

// The message that `bytes` holds, all of it, as bus_message_size() measured it; nullopt where its
// header is broken.
std::optional<BusMessage> read_bus_message(std::string_view bytes);

// The body's one value, where the body is of that type and whole.
std::optional<std::string> string_value(const BusMessage& message);    // "s"
std::optional<std::uint32_t> number_value(const BusMessage& message);  // "u"
std::optional<std::vector<std::string>> string_list_value(
    const BusMessage& message);  // "v" of "as"

// The socket that a bus address names: the first of its unix addresses with a path or an
// abstract name, its value unescaped; nullopt where it names none.
struct BusSocket {
  std::string name;
  bool abstract = false;  // in the abstract namespace, not the file system
};
std::optional<BusSocket> bus_socket(std::string_view address);

#endif  // LAUNCHER_BUS_MESSAGE_H
