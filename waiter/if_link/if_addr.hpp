// The addresses of the watched interfaces that a daemon can bind, kept from
// the kernel's address dumps and address messages over plain bytes: a small
// set of the addresses of watched indices, each keyed as the kernel keys it,
// and the address bits and counts of each record that it gives. Nothing here
// prints or opens a socket; the set takes memory through alloc, and a
// failure is -1 with errno.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "if_link_walk.hpp"

// The families whose addresses a mask asks for, as bits.
inline constexpr unsigned ADDR_FAMILY_IPV4 = 1;
inline constexpr unsigned ADDR_FAMILY_IPV6 = 2;
// The slot of each family in the per-family fields below.
inline constexpr int addr_slot_ipv4 = 0;
inline constexpr int addr_slot_ipv6 = 1;

// The families of the address bits of a mask: bit 8 asks for IPv4, bits 16
// and 32 for IPv6.
unsigned ravel_if_addr_families(unsigned mask);

// How a kept address stands: it counts, or it waits for duplicate address
// detection, or detection found it duplicate.
enum watched_addr_standing : unsigned char {
  watched_addr_usable,
  watched_addr_tentative,
  watched_addr_duplicate,
};

// One kept address. The key is family, index, prefix length, the local
// address and the peer, so that an update or a delete of the kernel's
// changes exactly one entry.
struct watched_addr {
  int index;
  unsigned char family;  // AF_INET or AF_INET6
  unsigned char prefix_length;
  unsigned char local[16];  // IFA_LOCAL, else IFA_ADDRESS
  unsigned char peer[16];   // IFA_ADDRESS when it differs from IFA_LOCAL, else zero
  unsigned char bit;        // ADDR_IPV4, ADDR_IPV6_GLOBAL or ADDR_IPV6_LINK
  watched_addr_standing standing;
  bool nodad;  // detection never runs on it, even when its interface comes up again
};

// What a wait with address bits follows. The entries are sorted by key,
// index first, and only hold addresses of an index that some record has, of
// an address bit of the mask. A dump is due for a family when a record
// gained an index, or when a message that may be older than the family's
// last dump made an address stop counting; the caller makes it once the
// queue is empty.
struct ravel_if_addr_follow {
  unsigned mask_bits;  // the address bits of the mask
  watched_addr *entries;
  size_t count;
  size_t room;
  bool dump_due[2];
  // The queue was read empty after the family's last dump: every address
  // message read from then on is newer than it.
  bool dump_stands[2];
  // The family's last dump was read to its end.
  bool dump_complete[2];
};

// A follow of the address bits of mask, with every asked family's dump due
// and none made.
ravel_if_addr_follow ravel_if_addr_start(unsigned mask);

// Applies one RTM_NEWADDR or RTM_DELADDR message of length bytes, its header
// included, to the set and to the records of its index; from_dump says that
// it is a reply to the caller's dump. Returns 1 when the set changed, 0 when
// the message is not for the set (another family, an index that no record
// has, an address bit that the mask lacks, no address), or -1 ENOMEM.
ssize_t ravel_if_addr_apply(ravel_if_addr_follow *follow, void const *message, size_t length,
                            bool deleted, bool from_dump, watched_if *records, size_t count);

// A link message said that the interface with this index is down: its IPv6
// addresses that do detection stop counting, as tentative, until the kernel
// announces them again.
void ravel_if_addr_link_down(ravel_if_addr_follow *follow, int index, watched_if *records,
                             size_t count);

// The record at position holds another index than old_index: its address
// fields become those of the new index, a dump of every asked family is due
// when it names an interface, and the entries of old_index go when no record
// holds it any more.
void ravel_if_addr_index_changed(ravel_if_addr_follow *follow, watched_if *records, size_t count,
                                 size_t position, int old_index);

// A dump of the family (addr_slot_ipv4 or addr_slot_ipv6) begins: the
// family's entries go, and its replies will put back what the kernel has.
void ravel_if_addr_dump_begin(ravel_if_addr_follow *follow, int slot);

// The dump was read to its end: every record's address fields are set again
// from the set.
void ravel_if_addr_dump_end(ravel_if_addr_follow *follow, int slot, watched_if *records,
                            size_t count);

// Walks one datagram of a dump's replies: 1 once it holds the dump's end, 0
// when more is to come, -1 EPROTO on an NLMSG_ERROR message or -1 ENOMEM.
int ravel_if_addr_walk_dump(ravel_if_addr_follow *follow, void const *datagram, size_t length,
                            watched_if *records, size_t count);
