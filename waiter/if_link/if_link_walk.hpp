// The watched records of network interfaces, their link state bits, and what
// updates them from plain bytes and probe answers: the sort that sets up
// their two orders, the walk over one received rtnetlink datagram, and the
// probes of their names again. Nothing here prints, keeps state or takes
// memory; failures are -1 with errno.
#pragma once

#include <net/if.h>
#include <sys/types.h>

#include <cstddef>

// Link state bits; 0 means the interface does not exist.
inline constexpr unsigned LINK_EXISTS = 1;
inline constexpr unsigned LINK_UP = 2;
inline constexpr unsigned LINK_RUNNING = 4;
// Address bits: the interface has an address that a daemon can bind, of IPv4
// with scope global or site, of IPv6 with scope global or site, or of IPv6
// with scope link. The address unit (if_addr.hpp) sets them.
inline constexpr unsigned ADDR_IPV4 = 8;
inline constexpr unsigned ADDR_IPV6_GLOBAL = 16;
inline constexpr unsigned ADDR_IPV6_LINK = 32;
inline constexpr unsigned ADDR_BITS = ADDR_IPV4 | ADDR_IPV6_GLOBAL | ADDR_IPV6_LINK;

// The link state bits of an existing interface with these device flags.
inline unsigned ravel_if_link_state(unsigned flags)
{
  return LINK_EXISTS | (flags & IFF_UP ? LINK_UP : 0) | (flags & IFF_RUNNING ? LINK_RUNNING : 0);
}

// One watched interface. The caller fills name, and state and index from the
// probe, before any function here sees the record; the functions read name
// and write state, index, by_index and reprobe_due, nothing else, and
// ravel_if_link_sort also reorders the records; the address unit writes the
// address fields.
struct watched_if {
  char name[IFNAMSIZ];
  unsigned state : 15;
  // The index of the interface last seen under name, 0 for none: when a link
  // message shows that index under another name, the interface was renamed
  // and name is gone.
  int index = 0;
  // Set by ravel_if_link_sort and kept by the walk: the position of another
  // record, such that these positions list the records by index.
  unsigned by_index = 0;
  // Set only while one link message is walked: the name is to be asked of
  // the kernel again once the message's other records are found.
  bool reprobe_due = false;
  // The address bits that count now for index, and of the IPv6 addresses of
  // each IPv6 bit (ADDR_IPV6_GLOBAL, then ADDR_IPV6_LINK) those that do not
  // count yet: tentative, or found duplicate.
  unsigned char addresses = 0;
  unsigned tentative[2] = {0, 0};
  unsigned duplicate[2] = {0, 0};
};

struct ravel_if_addr_follow;  // if_addr.hpp

// The first place k of the index order whose record,
// records[records[k].by_index], holds at least index, or count: the records
// of one index follow it there.
size_t ravel_if_link_index_lower_bound(watched_if const *records, size_t count, int index);

// The attribute at *offset among the size bytes at area: true with its type
// (flag bits cleared) and payload, *offset moved past it; false at the end
// of the area or at an attribute whose length is too small or runs past it,
// which ends the list.
bool ravel_if_link_next_attribute(unsigned char const *area, size_t size, size_t *offset,
                                  unsigned *type, unsigned char const **payload,
                                  size_t *payload_size);

// Sorts the records by name (strcmp order) and sets up their index order,
// once their names and indices are filled, as the functions below require:
// they look a message's name and index up by binary search, and update every
// record of that name. room holds count positions, which the sort works in
// and leaves of no further use.
void ravel_if_link_sort(watched_if *records, size_t count, unsigned *room);

// How the walk asks the kernel about a name again, for a message that may be
// older than the name's last probe: probe(context, name, &index) answers as
// ravel_if_link_probe (if_link.hpp) does.
struct ravel_if_link_reprobe {
  int (*probe)(void *context, char const *name, int *index);
  void *context;
};

// A lookup of an interface's name by its index, as if_indextoname does:
// fills name (IF_NAMESIZE bytes) and returns it, or returns a null pointer.
using ravel_if_link_name_lookup = char *(*)(unsigned int index, char *name);

// Applies the link messages of one received datagram to the records (sorted
// by ravel_if_link_sort) and returns the number of record updates, or -1
// EPROTO on an NLMSG_ERROR message, or -1 with the errno of a probe that
// failed (updates made before either stand). Only messages of family
// AF_UNSPEC, which tell of the device itself, are applied. A message names
// its interface by a primary name, its IFLA_IFNAME attribute or index_name
// of its index when it has none, and by the alternative names listed in its
// IFLA_PROP_LIST; the records of any of these names take its state and
// index, and records that held its index under a name it no longer gives
// drop to state 0 (the interface was renamed, or lost that alternative
// name). Reads nothing outside the length bytes at datagram, which need not
// be aligned.
//
// With reprobe, the message may be older than the records' probes, and is no
// proof of which interface a name belongs to: where it would give a record
// another index than the record holds (0 for none), the record's name is
// probed again instead, once per name, and all its records take what the
// kernel says now. Without reprobe (null), every message is newer than every
// probe and is applied.
//
// With addresses (a wait with address bits; null for none), the address
// messages of the datagram (RTM_NEWADDR, RTM_DELADDR) go to the set, a link
// message with IFF_UP clear makes the IPv6 addresses of its index that do
// detection stop counting, and a record whose index changes takes the
// addresses of its new index (if_addr.hpp). Address updates are not counted
// in the result.
ssize_t ravel_if_link_walk(void const *datagram, size_t length, watched_if *records, size_t count,
                           ravel_if_link_name_lookup index_name,
                           ravel_if_link_reprobe const *reprobe, ravel_if_addr_follow *addresses);

// Probes every name of the records (sorted by ravel_if_link_sort) again,
// once per name however often it is held, and gives all its records the
// state and index that the kernel gives now: the number of records set, or
// -1 with the errno of the probe that failed (records set before stand).
ssize_t ravel_if_link_reprobe_all(watched_if *records, size_t count,
                                  ravel_if_link_reprobe const *reprobe,
                                  ravel_if_addr_follow *addresses);

// The same for the names whose records disagree on state or index, as copies
// of a name probed at different times can: the number of records set, or -1
// as above.
ssize_t ravel_if_link_reprobe_differing(watched_if *records, size_t count,
                                        ravel_if_link_reprobe const *reprobe,
                                        ravel_if_addr_follow *addresses);
