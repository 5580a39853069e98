#ifndef LAUNCHER_WAKE_PIPE_H
#define LAUNCHER_WAKE_PIPE_H

// A pipe through which a signal handler wakes a wait that polls its read end, on POSIX
// systems. Its two descriptors live in an `int[2]` that the handler can reach; -1 marks a
// pipe that is not open, which a poll passes over and the calls below treat as empty.

// Opens `ends` non-blocking and close-on-exec, or leaves both -1 where no pipe can be had:
// the wait then still ends on its timeout or on the signal's interruption.
void open_wake_pipe(int (&ends)[2]);

// Closes both ends, and marks them -1.
void close_wake_pipe(int (&ends)[2]);

// Writes one byte to the write end; safe in a signal handler, and keeps errno. A full pipe
// already holds a wake-up, so a failed write loses nothing.
void wake(const int (&ends)[2]);

// Reads whatever the read end holds, so that the next poll waits for a new wake-up.
void drain_wake_pipe(const int (&ends)[2]);

#endif  // LAUNCHER_WAKE_PIPE_H
