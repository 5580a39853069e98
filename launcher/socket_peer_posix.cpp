#include "socket_peer_posix.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

bool peer_in_our_namespace(int fd) {
#if defined(__linux__)
  ucred peer = {};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  const pid_t pid = peer.pid;
  if (pid <= 0) return false;
  struct stat ours = {};
  struct stat its = {};
  const std::string theirs = "/proc/" + std::to_string(pid) + "/ns/pid";
  return stat("/proc/self/ns/pid", &ours) == 0 && stat(theirs.c_str(), &its) == 0 &&
         ours.st_dev == its.st_dev && ours.st_ino == its.st_ino;
#else
  (void)fd;
  return false;
#endif
}
