/*
 * Checks how D-Bus messages are measured, read and written, and how a bus address is turned into a
 * socket name, mostly against recorded bytes. A buffer goes first to bus_message_size, which gives
 * no value for bytes it refuses, 0 while the fixed header is incomplete, and otherwise the length
 * of the first message. read_bus_message then takes exactly one whole message, and the value
 * readers take its body apart. The recordings are shared by the tests, so a test that damages one
 * works on a copy.
 */
#include "bus_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Each pair of digits becomes one byte, so "6c02" gives 0x6c and 0x02; zero bytes are kept, and an
// odd digit at the end is dropped.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// Replies as dbus-daemon 1.14 and swaybar 1.7's tray (through the bus) sent them to the launcher:
// the answer to Hello with the signal that follows it, a connection's process (23955), the
// tray's list empty and with one item, and the bus's error where no tray has the name.
const std::string kHelloAndSignal = from_hex(
    "6c0201010a000000010000003d00000006017300050000003a312e3132000000050175000100000008016700"
    "0173000007017300140000006f72672e667265656465736b746f702e4442757300000000050000003a312e31"
    "32006c0401010a000000020000008d00000001016f00150000002f6f72672f667265656465736b746f702f44"
    "42757300000002017300140000006f72672e667265656465736b746f702e4442757300000000030173000c00"
    "00004e616d6541637175697265640000000006017300050000003a312e313200000008016700017300000701"
    "7300140000006f72672e667265656465736b746f702e4442757300000000050000003a312e313200");
const std::string kProcessReply = from_hex(
    "6c02010104000000030000003d00000006017300050000003a312e3132000000050175000200000008016700"
    "0175000007017300140000006f72672e667265656465736b746f702e4442757300000000935d0000");
const std::string kNoItems = from_hex(
    "6c02010108000000170000002e000000050175000300000006017300050000003a312e313200000008016700"
    "0176000007017300050000003a312e31300000000261730000000000");
const std::string kOneItem = from_hex(
    "6c020101420000002d0000002e000000050175000500000006017300050000003a312e313200000008016700"
    "0176000007017300050000003a312e3130000000026173003a000000350000006f72672e6b64652e53746174"
    "75734e6f7469666965724974656d2d32333935362d312f5374617475734e6f7469666965724974656d00");
const std::string kNoTray = from_hex(
    "6c03010152000000040000007500000006017300040000003a312e300000000004017300290000006f72672e"
    "667265656465736b746f702e444275732e4572726f722e53657276696365556e6b6e6f776e00000000000000"
    "0501750003000000080167000173000007017300140000006f72672e667265656465736b746f702e44427573"
    "000000004d000000546865206e616d65206f72672e6b64652e5374617475734e6f7469666965725761746368"
    "657220776173206e6f742070726f766964656420627920616e79202e736572766963652066696c657300");
// The process reply as a big-endian bus sends it.
const std::string kProcessReplyBigEndian = from_hex(
    "4202010100000004000000030000003d06017300000000053a312e3132000000050175000000000208016700"
    "0175000007017300000000146f72672e667265656465736b746f702e444275730000000000005d93");

// Follows from the reply's own header: 16 fixed bytes and 61 (0x3d) of header fields make 77,
// padded to 80, and the body adds 10 (0x0a).
constexpr std::size_t kHelloReplySize = 90;

// Each case expects a value from just one of the three readers. The other two must give nothing
// for a body of another type, not an empty string, 0 or an empty list.
TEST(BusMessage, RepliesAreReadAsTheBusAndTheTraySendThem) {
  using Strings = std::vector<std::string>;
  const std::string tray_item = "org.kde.StatusNotifierItem-23956-1/StatusNotifierItem";
  struct Case {
    const char* name;
    std::string bytes;
    std::uint8_t type;
    std::uint32_t reply_serial;
    std::optional<std::string> text;
    std::optional<std::uint32_t> number;
    std::optional<Strings> list;
  };
  // The process is the body's last four bytes: 93 5d 00 00 in the little-endian reply and 00 00 5d
  // 93 in the big-endian one, both 0x5d93 or 23955. An empty tray is a list with no items, which
  // differs from no list at all.
  const Case cases[] = {
      {"the name Hello gave", kHelloAndSignal.substr(0, kHelloReplySize), BusMessage::kReturn, 1,
       ":1.12", std::nullopt, std::nullopt},
      {"a process", kProcessReply, BusMessage::kReturn, 2, std::nullopt, 23955, std::nullopt},
      {"a process, big-endian", kProcessReplyBigEndian, BusMessage::kReturn, 2, std::nullopt, 23955,
       std::nullopt},
      {"an empty tray", kNoItems, BusMessage::kReturn, 3, std::nullopt, std::nullopt, Strings{}},
      {"a tray with an item", kOneItem, BusMessage::kReturn, 5, std::nullopt, std::nullopt,
       Strings{tray_item}},
      {"no tray", kNoTray, BusMessage::kError, 3,
       "The name org.kde.StatusNotifierWatcher was not provided by any .service files",
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bus_message_size(c.bytes), c.bytes.size()) << c.name;
    const std::optional<BusMessage> message = read_bus_message(c.bytes);
    // Ends the test here, as the checks below dereference the message.
    ASSERT_TRUE(message) << c.name;
    EXPECT_EQ(message->type, c.type) << c.name;
    EXPECT_EQ(message->reply_serial, c.reply_serial) << c.name;
    EXPECT_EQ(string_value(*message), c.text) << c.name;
    EXPECT_EQ(number_value(*message), c.number) << c.name;
    EXPECT_EQ(string_list_value(*message), c.list) << c.name;
  }
}

TEST(BusMessage, MessagesThatFollowEachOtherAreMeasuredOneByOne) {
  EXPECT_EQ(bus_message_size(kHelloAndSignal.substr(0, 15)), 0u)
      << "the fixed header is not all there";
  // Sixteen bytes are enough to measure by, since they hold the lengths of both the body and the
  // header fields.
  EXPECT_EQ(bus_message_size(kHelloAndSignal.substr(0, 16)), kHelloReplySize);
  EXPECT_EQ(bus_message_size(kHelloAndSignal), kHelloReplySize);
  // The signal starts right at the reply's end, with no padding between messages, so a reader can
  // cut the stream by each measured size.
  const std::string signal = kHelloAndSignal.substr(kHelloReplySize);
  EXPECT_EQ(bus_message_size(signal), signal.size());
  const std::optional<BusMessage> message = read_bus_message(signal);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, BusMessage::kSignal);
  // A signal answers no call; its missing reply serial reads as 0.
  EXPECT_EQ(message->reply_serial, 0u);
  EXPECT_FALSE(read_bus_message(kHelloAndSignal)) << "two messages are not one";
}

// A peer's bytes are read only as far as they are sound: the tray's list is taken apart one
// fault at a time.
TEST(BusMessage, ABrokenMessageIsNotRead) {
  // The stage that must refuse the message: the measuring, the reading of the whole message, or
  // only the reading of the list in its body. The stages before it must still succeed.
  enum class FailsAt { kSize, kRead, kValue };
  // Finds the signature of the list inside the body: its length, 2, and "as". The literal is split
  // because "\x02as" would take the 'a' as a further hex digit.
  const std::size_t list_at = kOneItem.find(
      "\x02"
      "as");
  // The index of the NUL that closes the first ":1.12", five characters long.
  const std::size_t first_name_end = kOneItem.find(":1.12") + 5;
  struct Case {
    const char* name;
    std::function<void(std::string&)> broken;
    FailsAt fails_at;
  };
  // The fixed offsets are those of kOneItem: 0 is the byte order, 4 to 7 the body's length, and 17
  // and 18 the length and the type of the first field's signature. Setting byte 6 to 0x20 makes
  // the body 0x200042 bytes long, about 2 MiB. At list_at + 4 is the list's length: raising it
  // from 58 to 64 runs it 6 bytes past the 66-byte body.
  const Case cases[] = {
      {"another byte order", [](std::string& m) { m[0] = 'x'; }, FailsAt::kSize},
      {"longer than the launcher reads", [](std::string& m) { m[6] = 0x20; }, FailsAt::kSize},
      {"a byte short", [](std::string& m) { m.pop_back(); }, FailsAt::kRead},
      {"a byte more", [](std::string& m) { m += '\0'; }, FailsAt::kRead},
      {"a field's name without its end", [=](std::string& m) { m[first_name_end] = '!'; },
       FailsAt::kRead},
      {"a field of two types", [](std::string& m) { m[17] = 2; }, FailsAt::kRead},
      {"a field of a type not read", [](std::string& m) { m[18] = 'v'; }, FailsAt::kRead},
      {"a list of numbers", [=](std::string& m) { m[list_at + 2] = 'i'; }, FailsAt::kValue},
      {"a list longer than the body", [=](std::string& m) { m[list_at + 4] = 0x40; },
       FailsAt::kValue},
      {"an item without its end", [](std::string& m) { m.back() = 'x'; }, FailsAt::kValue},
  };
  // Must come before the loop, where the cases write at offsets from `list_at`.
  ASSERT_NE(list_at, std::string::npos);
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the faults from adding up.
    std::string bytes = kOneItem;
    c.broken(bytes);
    const std::optional<std::size_t> size = bus_message_size(bytes);
    // Compared both ways, so a fault that is caught too early fails the test as well as one that
    // is missed.
    EXPECT_EQ(!size.has_value(), c.fails_at == FailsAt::kSize) << c.name;
    if (!size) continue;
    const std::optional<BusMessage> message = read_bus_message(bytes);
    EXPECT_EQ(!message.has_value(), c.fails_at == FailsAt::kRead) << c.name;
    if (message) {
      EXPECT_FALSE(string_list_value(*message)) << c.name;
    }
  }
}

// What the launcher asks reads back as it was written; that the bus takes it is the end-to-end
// tests' to show.
TEST(BusMessage, ACallReadsBackWithItsArguments) {
  const BusCall call = {"org.freedesktop.DBus",
                        "/org/freedesktop/DBus",
                        "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID",
                        {":1.42"}};
  const std::string bytes = method_call(call, 7);
  EXPECT_EQ(bus_message_size(bytes), bytes.size());
  const std::optional<BusMessage> message = read_bus_message(bytes);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, BusMessage::kCall);
  EXPECT_EQ(message->signature, "s");
  EXPECT_EQ(string_value(*message), ":1.42");
  // A call without arguments has neither a signature nor a body.
  const std::optional<BusMessage> hello =
      read_bus_message(method_call({call.destination, call.path, call.interface, "Hello", {}}, 1));
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->signature, "");
  EXPECT_EQ(hello->body, "");
}

TEST(BusSocket, TheFirstUnixAddressWithAPathOrAnAbstractNameIsTaken) {
  struct Case {
    const char* address;
    std::optional<std::string> name;
    bool abstract;
  };
  // Addresses are tried in order, split at ';', and one with another transport or an empty path is
  // passed over. Escapes are decoded, so "a%20b%2C" becomes "a b,", while an incomplete "%2" or a
  // "%zz" rules its address out. An abstract name is given without a leading NUL; only the flag
  // tells it from a path.
  const Case cases[] = {
      {"unix:path=/run/user/1000/bus", "/run/user/1000/bus", false},
      {"unix:abstract=/tmp/dbus-AbC,guid=0123abcd", "/tmp/dbus-AbC", true},
      {"unix:guid=0123abcd,path=/tmp/a%20b%2C", "/tmp/a b,", false},
      {"tcp:host=localhost,port=4000;unix:path=/run/bus", "/run/bus", false},
      {"unixexec:path=/bin/bus;unix:path=/run/bus", "/run/bus", false},
      {"unix:path=;unix:abstract=second", "second", true},
      {"unix:tmpdir=/tmp", std::nullopt, false},
      {"unix:path=/run/b%2", std::nullopt, false},
      {"unix:path=/run/b%zz", std::nullopt, false},
      {"tcp:host=localhost,port=4000", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<BusSocket> socket = bus_socket(c.address);
    EXPECT_EQ(socket.has_value(), c.name.has_value()) << c.address;
    // A mismatch is already reported above; this keeps the checks below from dereferencing an
    // empty value.
    if (!socket || !c.name) continue;
    EXPECT_EQ(socket->name, *c.name) << c.address;
    EXPECT_EQ(socket->abstract, c.abstract) << c.address;
  }
}

}  // namespace
