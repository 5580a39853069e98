/*
 * Checks socket and open-file rules against literal tables, with no live process or connection
 * involved. The socket cases are each judged from a single list, while the file cases feed a
 * FileHolding one look after another and ask for its verdict after the last. IPv4 and IPv6
 * addresses share one 16-byte form, so one host list can mix both.
 */
#include "reach_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  return mapped_ipv4(bytes);
}

// The address ::1: the empty braces zero all 16 bytes, and the 1 goes last because the bytes are
// in network order.
IpAddress loopback6() {
  IpAddress address{};
  address[15] = 1;
  return address;
}

TEST(ReachRule, AnIpv4AddressIsMappedAsIpv6MapsIt) {
  const IpAddress mapped = v4(192, 0, 2, 7);
  const IpAddress expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 7};
  EXPECT_EQ(mapped, expected);
}

// A member's socket to the host on its port takes the entry; any member's socket at all is a
// connection somewhere (a proxy's, as well as the host's).
TEST(ReachRule, OnlyAMembersSocketToOneOfTheHostsAddressesOnItsPortCounts) {
  const std::vector<IpAddress> host = {v4(192, 0, 2, 7), loopback6()};
  // 13 is not among these, so a socket with that number gives false for both answers even where
  // its address and port match the host's.
  const std::vector<std::uint64_t> members = {11, 12, 40};
  struct Case {
    const char* name;
    std::vector<InetSocket> sockets;
    bool connects;  // to the host on 443
    bool holds;     // any of them
  };
  const Case cases[] = {
      {"a member's, to the host's first address", {{12, v4(192, 0, 2, 7), 443}}, true, true},
      {"a member's, to its other", {{40, loopback6(), 443}}, true, true},
      {"a member's, to another port", {{12, v4(192, 0, 2, 7), 80}}, false, true},
      {"a member's, to another host", {{12, v4(192, 0, 2, 8), 443}}, false, true},
      {"another process's, to the host", {{13, v4(192, 0, 2, 7), 443}}, false, false},
      {"among others",
       {{13, v4(192, 0, 2, 7), 443}, {11, v4(10, 0, 0, 1), 443}, {11, loopback6(), 443}},
       true,
       true},
      {"none", {}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connects_to(c.sockets, members, host, 443), c.connects) << c.name;
    EXPECT_EQ(holds_any(c.sockets, members), c.holds) << c.name;
  }
  // An empty address list matches nothing, even for a member's socket on the right port.
  EXPECT_FALSE(connects_to({{12, v4(192, 0, 2, 7), 443}}, members, {}, 443)) << "no address";
}

TEST(ReachRule, AFileCountsOnceOneProcessHeldItAtTwoLooksInARow) {
  const FileId file{8, 1234};
  // Inode numbers are unique only within a device, so 1234 on 8 and 1234 on 9 are different files.
  const FileId same_inode_elsewhere{9, 1234};
  struct Case {
    const char* name;
    std::vector<std::vector<OpenFile>> looks;
    bool held;
  };
  const Case cases[] = {
      {"held at one look", {{{7, file}}}, false},
      {"held at two", {{{7, file}}, {{7, file}}}, true},
      {"by two processes, one each", {{{7, file}}, {{8, file}}}, false},
      {"with a look between that found it closed", {{{7, file}}, {}, {{7, file}}}, false},
      {"beside another holder", {{{7, file}, {8, file}}, {{8, file}}}, true},
      {"the same inode on another device",
       {{{7, same_inode_elsewhere}}, {{7, same_inode_elsewhere}}},
       false},
      {"held once and then closed", {{{7, file}}, {{7, file}}, {}}, true},
  };
  for (const Case& c : cases) {
    // Made anew for each case, since it carries over what earlier looks found. Process 7 and then
    // 8 is no repeat, {7, 8} and then {8} is one, and a verdict once reached outlasts a later
    // empty look.
    FileHolding holding(file);
    for (const std::vector<OpenFile>& look : c.looks) holding.record(look);
    EXPECT_EQ(holding.held(), c.held) << c.name;
  }
}

}  // namespace
