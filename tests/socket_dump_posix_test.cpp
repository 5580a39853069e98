// The walk through the kernel's socket dumps that every reader of them shares: which records a
// reply hands on, where a reply ends the dump or fails it, and which attributes a record holds.
#include "socket_dump_posix.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <linux/sock_diag.h>

#include <string>
#include <vector>

#include "socket_dump_support.h"
#endif

namespace {

#if defined(__linux__)

// A record whose body is the text `body`, so that the test sees which one was handed on.
Bytes record(const std::string& body) {
  // A three-byte body such as "one" makes a header that says 19 bytes in a message padded to 20,
  // so the length in the header, not the message's end, tells where the text stops.
  return message(SOCK_DIAG_BY_FAMILY, Bytes(body.begin(), body.end()));
}

TEST(SocketDump, AReplyHandsOnItsRecordsInOrderUntilItsEnd) {
  struct Case {
    const char* name;
    Bytes reply;
    std::vector<std::string> records;
    bool more;
    bool failed;
  };
  // Eight bytes of body need no padding, so the cut takes real content: the header still says 24
  // bytes while 20 are left.
  Bytes cut_short = record("abcdefgh");
  cut_short.resize(cut_short.size() - 4);
  // Records that come before an error or a cut are still expected, and a reply that merely runs
  // out leaves `more` true.
  const Case cases[] = {
      {"two records", joined({record("one"), record("two!")}), {"one", "two!"}, true, false},
      {"an empty reply", {}, {}, true, false},
      {"a message of another type",
       joined({message(NLMSG_NOOP, Bytes(4)), record("a")}),
       {"a"},
       true,
       false},
      {"the dump's end",
       joined({record("last"), message(NLMSG_DONE, Bytes(4)), record("x")}),
       {"last"},
       false,
       false},
      {"an error",
       joined({record("a"), message(NLMSG_ERROR, Bytes(sizeof(nlmsgerr)))}),
       {"a"},
       false,
       true},
      {"a message longer than the reply", joined({record("a"), cut_short}), {"a"}, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> records;
    bool failed = false;
    const bool more = read_dump_reply(
        c.reply.data(), c.reply.size(),
        [&](const unsigned char* body, std::size_t size) {
          // The string takes its length from `size`, so padding counted as body would show as
          // trailing NULs and fail the comparison.
          records.emplace_back(reinterpret_cast<const char*>(body), size);
        },
        failed);
    EXPECT_EQ(more, c.more) << c.name;
    EXPECT_EQ(records, c.records) << c.name;
    EXPECT_EQ(failed, c.failed) << c.name;
  }
}

TEST(SocketDump, ARecordsAttributesFollowItsFixedPartUpToOneThatDoesNotFit) {
  struct Case {
    const char* name;
    std::size_t fixed;
    std::vector<std::pair<std::uint16_t, std::string>> attributes;
    std::size_t cut;  // bytes taken off the record's end
    std::vector<std::pair<std::uint16_t, std::string>> read;
  };
  const Case cases[] = {
      {"two, the first padded", 8, {{1, "abc"}, {2, "defgh"}}, 0, {{1, "abc"}, {2, "defgh"}}},
      {"after a fixed part that needs padding", 6, {{3, "x"}}, 0, {{3, "x"}}},
      {"an empty value", 4, {{4, ""}, {5, "y"}}, 0, {{4, ""}, {5, "y"}}},
      {"the last one cut short", 8, {{1, "abcd"}, {2, "efgh"}}, 2, {{1, "abcd"}}},
      {"none", 8, {}, 0, {}},
  };
  for (const Case& c : cases) {
    // Read as an attribute's header, this filler gives a length of 0xaaaa, far past the record's
    // end, so a reader that starts inside the fixed part finds nothing.
    Bytes body(c.fixed, 0xaa);
    // Attributes start on a four-byte boundary: a fixed part of 6 bytes puts the first at 8.
    body.resize(NLA_ALIGN(body.size()));
    for (const auto& [type, value] : c.attributes) {
      append_attribute(body, type, value.data(), value.size());
    }
    // With a cut of 2, the 24 bytes become 22: the second attribute says 8 bytes but has 6, and is
    // dropped whole.
    body.resize(body.size() - c.cut);
    std::vector<std::pair<std::uint16_t, std::string>> read;
    // The fixed size goes in unrounded, so the reader has to do the rounding from 6 to 8 itself.
    read_attributes(body.data(), c.fixed, body.size(),
                    [&](std::uint16_t type, const unsigned char* value, std::size_t size) {
                      read.emplace_back(type,
                                        std::string(reinterpret_cast<const char*>(value), size));
                    });
    EXPECT_EQ(read, c.read) << c.name;
  }
}

#endif

}  // namespace
