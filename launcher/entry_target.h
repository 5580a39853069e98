#ifndef LAUNCHER_ENTRY_TARGET_H
#define LAUNCHER_ENTRY_TARGET_H

#include <cstdint>
#include <string>
#include <string_view>

// What an entry names that the program it reaches will fetch or open, read from the entry's
// text alone: a host and port for a web address, a path for a file. The wait uses it to see
// the program take the entry (doc/design.md has the reasons).
struct EntryTarget {
  enum class Kind {
    kNone,     // nothing the wait can see taken (a mail address, a scheme it does not know)
    kAddress,  // a host and port that the program connects to
    kFile,     // a local file that the program opens
  };
  Kind kind = Kind::kNone;
  std::string host;        // kAddress: in lower case, without an IPv6 literal's brackets
  std::uint16_t port = 0;  // kAddress: the one given, else the scheme's default
  std::string path;        // kFile: as given, or decoded from a file: URL
};

// What `entry` names: a URL of a scheme with a default port (http, https, ws, wss, ftp) and a
// host is an address; a file: URL of this machine or a text with no scheme at all is a file;
// anything else, or anything malformed, is nothing.
EntryTarget target_of(std::string_view entry);

#endif  // LAUNCHER_ENTRY_TARGET_H
