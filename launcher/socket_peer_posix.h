#ifndef LAUNCHER_SOCKET_PEER_POSIX_H
#define LAUNCHER_SOCKET_PEER_POSIX_H

// Whether the peer of the connected local socket `fd` is in this launcher's process namespace,
// as the kernel recorded it at the connection: only then are the process numbers that the
// peer (a compositor) reads off its own clients' sockets this launcher's. Linux gives the
// peer's number as 0 where it is in no namespace that this one sees; elsewhere nothing tells,
// and the answer is no.
bool peer_in_our_namespace(int fd);

#endif  // LAUNCHER_SOCKET_PEER_POSIX_H
