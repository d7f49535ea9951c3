// Link state of network interfaces from the kernel: the rtnetlink event
// socket, a one-shot probe by name, and the read of each queued datagram
// into the watched records, which the walk of if_link_walk.hpp updates.
// Nothing here prints or keeps state, and only a datagram too long for the
// stack buffer takes heap memory, for the time of its read; failures are
// -1 with errno.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "if_link_walk.hpp"

// Opens a bound, non-blocking, close-on-exec rtnetlink socket subscribed
// to link events, with a kernel receive buffer of kbufsize bytes (or what
// SO_RCVBUF allows when SO_RCVBUFFORCE is not permitted).
int ravel_if_link_init(int kbufsize);

// The link state bits of the interface called name, its index in *index;
// 0 with errno kept and *index 0 when there is none; -1 ENAMETOOLONG for
// a name over IFNAMSIZ - 1, or -1 with the errno of a call that failed.
int ravel_if_link_probe(char const *name, int *index);

// Reads the next datagram queued on fd, whole whatever its length, and
// applies its link messages to the records (sorted by
// ravel_if_link_sort), as ravel_if_link_walk does with reprobe: 1, or 0
// with errno kept when nothing is queued, or -1 with errno (ENOBUFS: the
// kernel dropped events).
ssize_t ravel_if_link_read(int fd, watched_if *records, size_t count,
                           ravel_if_link_reprobe const *reprobe);
