// The watched records of network interfaces, their link state bits, and
// what updates them from plain bytes and probe answers: the sort that sets
// up their two orders, the walk over one received rtnetlink datagram, and
// the probes of their names again. Nothing here prints, keeps state or
// takes memory; failures are -1 with errno.
#pragma once

#include <net/if.h>
#include <sys/types.h>

#include <cstddef>

// Link state bits; 0 means the interface does not exist.
inline constexpr unsigned LINK_EXISTS = 1;
inline constexpr unsigned LINK_UP = 2;
inline constexpr unsigned LINK_RUNNING = 4;

// The link state bits of an existing interface with these device flags.
inline unsigned ravel_if_link_state(unsigned flags)
{
  return LINK_EXISTS | (flags & IFF_UP ? LINK_UP : 0) | (flags & IFF_RUNNING ? LINK_RUNNING : 0);
}

// One watched interface. The caller fills name, and state and index from
// the probe, before any function here sees the record; the functions read
// name and write state, index, by_index and reprobe_due, nothing else,
// and ravel_if_link_sort also reorders the records.
struct watched_if {
  char name[IFNAMSIZ];
  unsigned state : 15;
  // The index of the interface last seen under name, 0 for none: when a
  // link message shows that index under another name, the interface was
  // renamed and name is gone.
  int index = 0;
  // Set by ravel_if_link_sort and kept by the walk: the position of
  // another record, such that these positions list the records by index.
  unsigned by_index = 0;
  // Set only while one link message is walked: the name is to be asked
  // of the kernel again once the message's other records are found.
  bool reprobe_due = false;
};

// Sorts the records by name (strcmp order) and sets up their index order,
// once their names and indices are filled, as the functions below
// require: they look a message's name and index up by binary search, and
// update every record of that name. room holds count positions, which the
// sort works in and leaves of no further use.
void ravel_if_link_sort(watched_if *records, size_t count, unsigned *room);

// How the walk asks the kernel about a name again, for a message that
// may be older than the name's last probe: probe(context, name, &index)
// answers as ravel_if_link_probe (if_link.hpp) does.
struct ravel_if_link_reprobe {
  int (*probe)(void *context, char const *name, int *index);
  void *context;
};

// A lookup of an interface's name by its index, as if_indextoname does:
// fills name (IF_NAMESIZE bytes) and returns it, or returns a null
// pointer.
using ravel_if_link_name_lookup = char *(*)(unsigned int index, char *name);

// Applies the link messages of one received datagram to the records
// (sorted by ravel_if_link_sort) and returns the number of record updates,
// or -1 EPROTO on an NLMSG_ERROR message, or -1 with the errno of a probe
// that failed (updates made before either stand). Only messages of family
// AF_UNSPEC, which tell of the device itself, are applied. A message names
// its interface by a primary name, its IFLA_IFNAME attribute or index_name
// of its index when it has none, and by the alternative names listed in
// its IFLA_PROP_LIST; the records of any of these names take its state and
// index, and records that held its index under a name it no longer gives
// drop to state 0 (the interface was renamed, or lost that alternative
// name). Reads nothing outside the length bytes at datagram, which need
// not be aligned.
//
// With reprobe, the message may be older than the records' probes, and is
// no proof of which interface a name belongs to: where it would give a
// record another index than the record holds (0 for none), the record's
// name is probed again instead, once per name, and all its records take
// what the kernel says now. Without reprobe (null), every message is
// newer than every probe and is applied.
ssize_t ravel_if_link_walk(void const *datagram, size_t length, watched_if *records, size_t count,
                           ravel_if_link_name_lookup index_name,
                           ravel_if_link_reprobe const *reprobe);

// Probes every name of the records (sorted by ravel_if_link_sort) again,
// once per name however often it is held, and gives all its records the
// state and index that the kernel gives now: the number of records set, or
// -1 with the errno of the probe that failed (records set before stand).
ssize_t ravel_if_link_reprobe_all(watched_if *records, size_t count,
                                  ravel_if_link_reprobe const *reprobe);

// The same for the names whose records disagree on state or index, as
// copies of a name probed at different times can: the number of records
// set, or -1 as above.
ssize_t ravel_if_link_reprobe_differing(watched_if *records, size_t count,
                                        ravel_if_link_reprobe const *reprobe);
