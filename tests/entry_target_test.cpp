#include "entry_target.h"

#include <gtest/gtest.h>

namespace {

using Kind = EntryTarget::Kind;

TEST(EntryTarget, TellsTheHostAndPortOrTheFileThatAnEntryNames) {
  struct Case {
    const char* entry;
    Kind kind;
    const char* host;
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"http://example.com/", Kind::kAddress, "example.com", 80, ""},
      {"https://example.com", Kind::kAddress, "example.com", 443, ""},
      {"HTTPS://Example.COM/Path", Kind::kAddress, "example.com", 443, ""},
      {"http://example.com:8080/a?b#c", Kind::kAddress, "example.com", 8080, ""},
      {"https://example.com:/", Kind::kAddress, "example.com", 443, ""},
      {"http://example.com?q=1", Kind::kAddress, "example.com", 80, ""},
      {"http://example.com#top", Kind::kAddress, "example.com", 80, ""},
      {"http://example.com\\path", Kind::kAddress, "example.com", 80, ""},
      {"ws://chat.example:9000", Kind::kAddress, "chat.example", 9000, ""},
      {"wss://chat.example", Kind::kAddress, "chat.example", 443, ""},
      {"ftp://files.example/pub", Kind::kAddress, "files.example", 21, ""},
      {"http://user:secret@example.com:81/", Kind::kAddress, "example.com", 81, ""},
      {"http://a@b@example.com/", Kind::kAddress, "example.com", 80, ""},
      {"http://192.0.2.7:8000/", Kind::kAddress, "192.0.2.7", 8000, ""},
      {"http://[2001:DB8::1]/", Kind::kAddress, "2001:db8::1", 80, ""},
      {"https://[::1]:8443/x", Kind::kAddress, "::1", 8443, ""},
      {"http://localhost:65535", Kind::kAddress, "localhost", 65535, ""},
      // Nothing a program connects to.
      {"http://example.com:0/", Kind::kNone, "", 0, ""},
      {"http://example.com:65536/", Kind::kNone, "", 0, ""},
      {"http://example.com:80a/", Kind::kNone, "", 0, ""},
      {"http://[::1/", Kind::kNone, "", 0, ""},
      {"http://[::1]x/", Kind::kNone, "", 0, ""},
      {"http:///path", Kind::kNone, "", 0, ""},
      {"http://user@/", Kind::kNone, "", 0, ""},
      {"http:example.com", Kind::kNone, "", 0, ""},
      {"mailto:someone@example.com", Kind::kNone, "", 0, ""},
      {"gopher+x://example.com", Kind::kNone, "", 0, ""},
      {"", Kind::kNone, "", 0, ""},
      // Files.
      {"file:///home/me/a%20b.pdf", Kind::kFile, "", 0, "/home/me/a b.pdf"},
      {"FILE://localhost/tmp/x.txt", Kind::kFile, "", 0, "/tmp/x.txt"},
      {"file:/tmp/x.txt", Kind::kFile, "", 0, "/tmp/x.txt"},
      {"file:///tmp/x.txt?raw#page=2", Kind::kFile, "", 0, "/tmp/x.txt"},
      {"file:///tmp/%e2%82%ac.txt", Kind::kFile, "", 0, "/tmp/\xe2\x82\xac.txt"},
      {"file://other-machine/tmp/x.txt", Kind::kNone, "", 0, ""},
      {"file://", Kind::kNone, "", 0, ""},
      {"file:tmp/x.txt", Kind::kNone, "", 0, ""},
      {"file:///tmp/a%00b", Kind::kNone, "", 0, ""},
      {"file:///tmp/a%2", Kind::kNone, "", 0, ""},
      {"file:///tmp/a%zz", Kind::kNone, "", 0, ""},
      // No scheme: a path, as the opener takes it.
      {"notes.txt", Kind::kFile, "", 0, "notes.txt"},
      {"/srv/a:b.txt", Kind::kFile, "", 0, "/srv/a:b.txt"},
      {"./a:b.txt", Kind::kFile, "", 0, "./a:b.txt"},
      {"www.example.com", Kind::kFile, "", 0, "www.example.com"},
  };
  for (const Case& c : cases) {
    const EntryTarget target = target_of(c.entry);
    EXPECT_EQ(target.kind, c.kind) << c.entry;
    EXPECT_EQ(target.host, c.host) << c.entry;
    EXPECT_EQ(target.port, c.port) << c.entry;
    EXPECT_EQ(target.path, c.path) << c.entry;
  }
}

}  // namespace
