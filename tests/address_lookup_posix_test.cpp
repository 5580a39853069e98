// The host lookup: literals with no lookup at all, a name through the system's resolver.
#include "address_lookup_posix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process_support.h"

namespace {

IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  return mapped_ipv4(bytes);
}

// `text` has to be a valid IPv6 literal, as the result of inet_pton is not looked at.
IpAddress v6(const char* text) {
  IpAddress address{};
  inet_pton(AF_INET6, text, address.data());
  return address;
}

TEST(AddressLookup, ALiteralOrLocalhostIsKnownAtOnce) {
  struct Case {
    const char* host;
    std::vector<IpAddress> addresses;
  };
  const Case cases[] = {
      {"192.0.2.7", {v4(192, 0, 2, 7)}},
      {"2001:db8::1", {v6("2001:db8::1")}},
      {"::ffff:192.0.2.8", {v4(192, 0, 2, 8)}},
      {"localhost", {v4(127, 0, 0, 1), v6("::1")}},
      {"app.localhost", {v4(127, 0, 0, 1), v6("::1")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressLookup(c.host).addresses(), c.addresses) << c.host;
  }
}

// A name that /etc/hosts gives, other than localhost's (which needs no lookup), else the
// machine's own name.
std::string a_name_to_look_up() {
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    // Without a '#', find gives npos and substr keeps the whole line.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string address;
    std::string name;
    words >> address;
    while (words >> name) {
      // A name such as localhost.localdomain is passed over as well.
      if (name != "localhost" && name.find("localhost.") != 0) return name;
    }
  }
  char own[256] = {};
  // The last byte stays 0, so a name that fills the buffer still ends.
  gethostname(own, sizeof own - 1);
  return own;
}

// The lookup's thread finds what the system's resolver does.
TEST(AddressLookup, ANameIsLookedUpOnAThreadOfItsOwn) {
  const std::string name = a_name_to_look_up();
  addrinfo hints = {};
  // One socket type keeps getaddrinfo from listing each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  ASSERT_EQ(getaddrinfo(name.c_str(), nullptr, &hints, &found), 0)
      << "this machine's name " << name << " does not resolve";
  // The resolver's first answer is brought to the 16-byte form that the lookup uses, and copied
  // out before the list is freed.
  IpAddress first{};
  if (found->ai_family == AF_INET) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, 4);
    first = mapped_ipv4(bytes);
  } else {
    std::memcpy(first.data(), &reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr,
                16);
  }
  freeaddrinfo(found);
  const AddressLookup lookup(name);
  // The list is empty until the thread has its answer.
  ASSERT_TRUE(eventually([&] { return !lookup.addresses().empty(); }));
  const std::vector<IpAddress> addresses = lookup.addresses();
  // Only membership is checked, so the order and any further addresses do not matter.
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), first), addresses.end());
}

}  // namespace
