// Link state of network interfaces from the kernel: the rtnetlink event
// socket, a one-shot probe by name, and the read of each queued datagram
// into the watched records, which the walk of if_link_walk.hpp updates.
// Nothing here prints or keeps state, and only a datagram too long for the
// stack buffer takes heap memory, for the time of its read; failures are -1
// with errno.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "if_addr.hpp"
#include "if_link_walk.hpp"

// Opens a bound, non-blocking, close-on-exec rtnetlink socket subscribed to
// link events, with a kernel receive buffer of kbufsize bytes (or what
// SO_RCVBUF allows when SO_RCVBUFFORCE is not permitted).
int ravel_if_link_init(int kbufsize);

// Joins the address groups of the families (ADDR_FAMILY_IPV4,
// ADDR_FAMILY_IPV6) on the event socket fd: 0, or -1 with errno.
int ravel_if_link_join(int fd, unsigned families);

// The link state bits of the interface called name, its index in *index; 0
// with errno kept and *index 0 when there is none; -1 ENAMETOOLONG for a
// name over IFNAMSIZ - 1, or -1 with the errno of a call that failed.
int ravel_if_link_probe(char const *name, int *index);

// Reads the next datagram queued on fd, whole whatever its length, and
// applies its link messages to the records (sorted by ravel_if_link_sort),
// as ravel_if_link_walk does with reprobe and addresses: 1, or 0 with errno
// kept when nothing is queued, or -1 with errno (ENOBUFS: the kernel dropped
// events).
ssize_t ravel_if_link_read(int fd, watched_if *records, size_t count,
                           ravel_if_link_reprobe const *reprobe, ravel_if_addr_follow *addresses);

// Asks the kernel for every address of the family (AF_INET, AF_INET6) on a
// non-blocking socket of its own, which the caller reads with
// ravel_if_link_read_dump and closes: the socket, or -1 with errno.
int ravel_if_link_dump_request(int family);

// Reads the next datagram of the dump's replies on fd into the addresses
// (ravel_if_addr_walk_dump): 2 once the dump's end was read, 1 when more is
// to come, 0 with errno kept when nothing is queued yet, or -1 with errno.
int ravel_if_link_read_dump(int fd, ravel_if_addr_follow *addresses, watched_if *records,
                            size_t count);
