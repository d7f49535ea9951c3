// The walk over one received rtnetlink datagram, apart from the socket so
// that it runs over plain bytes. It holds three things, in this order: the
// names that a link message gives its interface, read from its attributes;
// the two orders of the records, by name and by index, in which a message
// finds its records by binary search; and the update policy, which says
// which records a message sets or forgets, and when a name is asked of the
// kernel again instead. Every header, body and attribute is copied out with
// memcpy after its bounds are checked: the bytes may be unaligned and
// nothing past a message or the datagram is ever read.
#include "if_link_walk.hpp"

#include "if_addr.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// A link message must hold its header and the struct ifinfomsg body; its
// attributes start right after the body.
static constexpr size_t if_link_walk_message_min = NLMSG_LENGTH(sizeof(struct ifinfomsg));
static constexpr size_t if_link_walk_attributes_start = NLMSG_SPACE(sizeof(struct ifinfomsg));

static size_t if_link_walk_align4(size_t length) { return (length + 3) & ~static_cast<size_t>(3); }

// The attribute at *offset among the size bytes at area: true with its type
// (flag bits cleared) and payload, *offset moved past it; false at the end
// of the area or at an attribute whose length is too small or runs past it,
// which ends the list.
bool ravel_if_link_next_attribute(unsigned char const *area, size_t size, size_t *offset,
                                  unsigned *type, unsigned char const **payload,
                                  size_t *payload_size)
{
  if (*offset > size || size - *offset < sizeof(struct rtattr)) return false;
  struct rtattr attribute;
  memcpy(&attribute, area + *offset, sizeof attribute);
  size_t length = attribute.rta_len;
  if (length < sizeof attribute || length > size - *offset) return false;
  *type = attribute.rta_type & NLA_TYPE_MASK;
  *payload = area + *offset + RTA_LENGTH(0);
  *payload_size = length - RTA_LENGTH(0);
  *offset += if_link_walk_align4(length);
  return true;
}

// Copies the name in an IFLA_IFNAME or IFLA_ALT_IFNAME payload into name:
// the bytes up to the first NUL or the end of the payload. A name longer
// than IFNAMSIZ - 1 is no record's name and is not cut down to match one:
// false, and nothing is written past name.
static bool if_link_walk_copy_name(unsigned char const *payload, size_t size, char *name)
{
  size_t length = 0;
  while (length < size && payload[length] != 0) {
    if (length == IFNAMSIZ - 1) return false;
    name[length] = static_cast<char>(payload[length]);
    ++length;
  }
  name[length] = 0;
  return true;
}

// The names a link message gives its interface: the payloads of its first
// IFLA_IFNAME attribute and of its first IFLA_PROP_LIST, which nests the
// interface's alternative names as IFLA_ALT_IFNAME attributes. Either is
// null, of size 0, when the message has none before its attributes end.
struct if_link_walk_names {
  unsigned char const *primary;
  size_t primary_size;
  unsigned char const *alternatives;
  size_t alternatives_size;
};

static if_link_walk_names if_link_walk_find_names(unsigned char const *message, size_t length)
{
  if_link_walk_names names = {nullptr, 0, nullptr, 0};
  if (length < if_link_walk_attributes_start) return names;
  unsigned char const *area = message + if_link_walk_attributes_start;
  size_t size = length - if_link_walk_attributes_start, offset = 0;
  unsigned type;
  unsigned char const *payload;
  size_t payload_size;
  while (!(names.primary && names.alternatives) &&
         ravel_if_link_next_attribute(area, size, &offset, &type, &payload, &payload_size)) {
    if (type == IFLA_IFNAME && !names.primary) {
      names.primary = payload;
      names.primary_size = payload_size;
    } else if (type == IFLA_PROP_LIST && !names.alternatives) {
      names.alternatives = payload;
      names.alternatives_size = payload_size;
    }
  }
  return names;
}

// The next alternative name in the first size bytes of the list, from
// *offset: true with it in name. Names too long for a record are passed
// over; an entry whose length is too small or runs past the list ends it.
static bool if_link_walk_next_alternative(unsigned char const *list, size_t size, size_t *offset,
                                          char *name)
{
  unsigned type;
  unsigned char const *payload;
  size_t payload_size;
  while (ravel_if_link_next_attribute(list, size, offset, &type, &payload, &payload_size)) {
    if (type == IFLA_ALT_IFNAME && if_link_walk_copy_name(payload, payload_size, name)) return true;
  }
  return false;
}

// Whether name is the primary name or one of the alternative names in the
// first size bytes of the list.
static bool if_link_walk_is_named(char const *name, char const *primary, unsigned char const *list,
                                  size_t size)
{
  if (!strcmp(name, primary)) return true;
  char alternative[IFNAMSIZ];
  size_t offset = 0;
  while (if_link_walk_next_alternative(list, size, &offset, alternative)) {
    if (!strcmp(name, alternative)) return true;
  }
  return false;
}

// The primary name of a link message's interface: its IFLA_IFNAME attribute,
// or the current name of its index when it has none (false: no usable name,
// and the message is passed over).
static bool if_link_walk_primary_name(if_link_walk_names const *names, int index,
                                      ravel_if_link_name_lookup index_name, char *name)
{
  if (names->primary) return if_link_walk_copy_name(names->primary, names->primary_size, name);
  if (!index_name(static_cast<unsigned int>(index), name)) return false;
  name[IFNAMSIZ - 1] = 0;
  return true;
}

// The two orders of the records. From ravel_if_link_sort on, at every moment
// between calls here, the records stand in both:
// - by name: the array itself is sorted by name (strcmp order), so the
//   copies of a name sit side by side and a binary search finds the first.
//   Only the sort moves records, and nothing here changes a name.
// - by index: records[records[k].by_index] for k from 0 to count - 1 lists
//   every record once, by increasing index, so the records that hold an
//   index are found by binary search too. The sort sets it up, and
//   if_link_walk_set_index, through which every index here is written, keeps
//   it, moving a record to its new place as its index changes.
// The caller changes neither names nor indices after the sort, and an event
// costs a logarithm of the count whether it is looked up by name or by
// index.

// The first record called name or, when none is, the first after it: the
// records are sorted by name, so a binary search finds it and its copies
// follow it.
static size_t if_link_walk_first_named(watched_if const *records, size_t count, char const *name)
{
  size_t low = 0, high = count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (strcmp(records[middle].name, name) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The index of the record at place k of the index order.
static int if_link_walk_index_at(watched_if const *records, size_t k)
{
  return records[records[k].by_index].index;
}

// The first place k in [low, high) of the index order whose index is at
// least index, or high.
static size_t if_link_walk_index_lower_bound(watched_if const *records, size_t low, size_t high,
                                             int index)
{
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (if_link_walk_index_at(records, middle) < index) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

size_t ravel_if_link_index_lower_bound(watched_if const *records, size_t count, int index)
{
  return if_link_walk_index_lower_bound(records, 0, count, index);
}

// Gives the record at position its new index and moves it to its place in
// the index order, shifting only the places between the old and the new.
// Indices change only when an interface appears, is renamed or goes; with
// addresses, the record then takes the addresses of its new index.
static void if_link_walk_set_index(watched_if *records, size_t count, size_t position, int index,
                                   ravel_if_addr_follow *addresses)
{
  int old = records[position].index;
  if (old == index) return;
  size_t from = if_link_walk_index_lower_bound(records, 0, count, old);
  while (from < count && records[from].by_index != position) ++from;
  records[position].index = index;
  if (from == count) return;  // not set up by ravel_if_link_sort
  if (index > old) {
    size_t to = if_link_walk_index_lower_bound(records, from + 1, count, index);
    for (size_t k = from; k + 1 < to; ++k) records[k].by_index = records[k + 1].by_index;
    records[to - 1].by_index = static_cast<unsigned>(position);
  } else {
    size_t to = if_link_walk_index_lower_bound(records, 0, from, index);
    for (size_t k = from; k > to; --k) records[k].by_index = records[k - 1].by_index;
    records[to].by_index = static_cast<unsigned>(position);
  }
  if (addresses) ravel_if_addr_index_changed(addresses, records, count, position, old);
}

static int if_link_walk_compare_names(void const *a, void const *b)
{
  return strcmp(static_cast<watched_if const *>(a)->name, static_cast<watched_if const *>(b)->name);
}

static int if_link_walk_compare_indices(void const *a, void const *b)
{
  int x = static_cast<watched_if const *>(a)->index, y = static_cast<watched_if const *>(b)->index;
  return (x > y) - (x < y);
}

// Sorted by index first, each record learns its place in the index order;
// sorted by name then, each position is written at its place in room, which
// is then the list of positions that the index order is.
void ravel_if_link_sort(watched_if *records, size_t count, unsigned *room)
{
  if (count > 1) qsort(records, count, sizeof *records, if_link_walk_compare_indices);
  for (size_t k = 0; k < count; ++k) records[k].by_index = static_cast<unsigned>(k);
  if (count > 1) qsort(records, count, sizeof *records, if_link_walk_compare_names);
  for (size_t i = 0; i < count; ++i) room[records[i].by_index] = static_cast<unsigned>(i);
  for (size_t k = 0; k < count; ++k) records[k].by_index = room[k];
}

// The update policy: what a message does to the records of the names it
// gives and to those that held its index under another name, the walk over
// the messages of a datagram, and the probes of names again.

// Sets state and index in every record called name from first on, so that a
// name given twice cannot leave a copy behind; returns the number of records
// set.
static size_t if_link_walk_set_records(watched_if *records, size_t count, size_t first,
                                       char const *name, unsigned state, int index,
                                       ravel_if_addr_follow *addresses)
{
  size_t set = 0;
  for (size_t i = first; i < count && !strcmp(records[i].name, name); ++i) {
    records[i].state = state;
    records[i].reprobe_due = false;
    if_link_walk_set_index(records, count, i, index, addresses);
    ++set;
  }
  return set;
}

// Whether a record called name, from first on, holds another index than
// index: the message would give the name to another interface, or take it
// from one.
static bool if_link_walk_moves_name(watched_if const *records, size_t count, size_t first,
                                    char const *name, int index)
{
  for (size_t i = first; i < count && !strcmp(records[i].name, name); ++i) {
    if (records[i].index != index) return true;
  }
  return false;
}

// Gives state and index to every record called name from first on. With
// reprobe, a message that would move the name to another interface may be
// older than the records' probe: the name is probed again, and its records
// take that answer instead. The number of records set, or -1.
static ssize_t if_link_walk_update_records(watched_if *records, size_t count, size_t first,
                                           char const *name, unsigned state, int index,
                                           ravel_if_link_reprobe const *reprobe,
                                           ravel_if_addr_follow *addresses)
{
  if (reprobe && if_link_walk_moves_name(records, count, first, name, index)) {
    int probed = reprobe->probe(reprobe->context, name, &index);
    if (probed == -1) return -1;
    state = static_cast<unsigned>(probed);
  }
  return static_cast<ssize_t>(
      if_link_walk_set_records(records, count, first, name, state, index, addresses));
}

// The first place in the index order of a record that holds index and is due
// for a probe; count when there is none.
static size_t if_link_walk_next_due(watched_if const *records, size_t count, int index)
{
  for (size_t k = if_link_walk_index_lower_bound(records, 0, count, index);
       k < count && if_link_walk_index_at(records, k) == index; ++k) {
    if (records[records[k].by_index].reprobe_due) return k;
  }
  return count;
}

// The interface with this index now goes by the primary name and the listed
// alternative names: a record that last saw it under another name was
// renamed away, or its alternative name was removed, and no interface has
// its name until a message says so. With reprobe, such a record is only
// marked while the others are found, then its name is probed again, once
// however many records hold it. The number of records set, or -1.
static ssize_t if_link_walk_forget_renamed(watched_if *records, size_t count, int index,
                                           char const *primary, if_link_walk_names const *names,
                                           ravel_if_link_reprobe const *reprobe,
                                           ravel_if_addr_follow *addresses)
{
  if (index == 0) return 0;  // no interface has index 0
  ssize_t updated = 0;
  size_t k = if_link_walk_index_lower_bound(records, 0, count, index);
  while (k < count && if_link_walk_index_at(records, k) == index) {
    watched_if &record = records[records[k].by_index];
    if (record.reprobe_due || if_link_walk_is_named(record.name, primary, names->alternatives,
                                                    names->alternatives_size)) {
      ++k;
    } else if (reprobe) {
      record.reprobe_due = true;
      ++k;
    } else {
      record.state = 0;
      if_link_walk_set_index(records, count, records[k].by_index, 0, addresses);
      ++updated;
      // Index 0 comes before a positive index: the places before this one
      // shift up, and the next to look at is the next place. After a
      // negative one (only a malformed message has it), those after it shift
      // down into this place.
      if (index > 0) ++k;
    }
  }
  while (reprobe) {
    size_t k = if_link_walk_next_due(records, count, index);
    if (k == count) break;
    char const *name = records[records[k].by_index].name;
    ssize_t set =
        if_link_walk_update_records(records, count, if_link_walk_first_named(records, count, name),
                                    name, 0, 0, reprobe, addresses);
    if (set == -1) return -1;
    updated += set;
  }
  return updated;
}

// Gives state and index to the records of the primary name and of each
// listed alternative name, or with reprobe what a new probe says. A name
// listed twice (only a malformed message does that) sets its records once;
// the test for it runs only for a name that some record has.
static ssize_t if_link_walk_update_named(watched_if *records, size_t count, char const *primary,
                                         if_link_walk_names const *names, unsigned state, int index,
                                         ravel_if_link_reprobe const *reprobe,
                                         ravel_if_addr_follow *addresses)
{
  size_t first = if_link_walk_first_named(records, count, primary);
  ssize_t updated =
      if_link_walk_update_records(records, count, first, primary, state, index, reprobe, addresses);
  char alternative[IFNAMSIZ];
  size_t offset = 0;
  while (updated != -1) {
    size_t entry = offset;
    if (!if_link_walk_next_alternative(names->alternatives, names->alternatives_size, &offset,
                                       alternative)) {
      break;
    }
    first = if_link_walk_first_named(records, count, alternative);
    if (first == count || strcmp(records[first].name, alternative) != 0) continue;
    if (if_link_walk_is_named(alternative, primary, names->alternatives, entry)) continue;
    ssize_t set = if_link_walk_update_records(records, count, first, alternative, state, index,
                                              reprobe, addresses);
    updated = set == -1 ? -1 : updated + set;
  }
  return updated;
}

// Applies one RTM_NEWLINK or RTM_DELLINK message of length bytes; a message
// too short for its body is skipped, and so is one of another family than
// AF_UNSPEC: those tell of a part of the device, such as a bridge's port
// joining (RTM_NEWLINK) or leaving (RTM_DELLINK), not of the device itself,
// and carry no alternative names.
static ssize_t if_link_walk_apply_message(unsigned char const *message, size_t length, bool deleted,
                                          watched_if *records, size_t count,
                                          ravel_if_link_name_lookup index_name,
                                          ravel_if_link_reprobe const *reprobe,
                                          ravel_if_addr_follow *addresses)
{
  if (length < if_link_walk_message_min) return 0;
  struct ifinfomsg body;
  memcpy(&body, message + NLMSG_HDRLEN, sizeof body);
  if (body.ifi_family != AF_UNSPEC) return 0;
  if_link_walk_names names = if_link_walk_find_names(message, length);
  char primary[IFNAMSIZ];
  if (!if_link_walk_primary_name(&names, body.ifi_index, index_name, primary)) return 0;
  ssize_t forgotten = if_link_walk_forget_renamed(records, count, body.ifi_index, primary, &names,
                                                  reprobe, addresses);
  if (forgotten == -1) return -1;
  unsigned state = deleted ? 0 : ravel_if_link_state(body.ifi_flags);
  ssize_t named = if_link_walk_update_named(records, count, primary, &names, state,
                                            deleted ? 0 : body.ifi_index, reprobe, addresses);
  // Down, the kernel deletes the interface's IPv6 addresses or makes
  // tentative, with no message, those that do detection.
  if (addresses && !deleted && !(body.ifi_flags & IFF_UP)) {
    ravel_if_addr_link_down(addresses, body.ifi_index, records, count);
  }
  return named == -1 ? -1 : forgotten + named;
}

ssize_t ravel_if_link_walk(void const *datagram, size_t length, watched_if *records, size_t count,
                           ravel_if_link_name_lookup index_name,
                           ravel_if_link_reprobe const *reprobe, ravel_if_addr_follow *addresses)
{
  auto const *message = static_cast<unsigned char const *>(datagram);
  size_t remaining = length;
  ssize_t updates = 0;
  while (remaining >= NLMSG_HDRLEN) {
    struct nlmsghdr header;
    memcpy(&header, message, sizeof header);
    size_t message_length = header.nlmsg_len;
    if (message_length < NLMSG_HDRLEN || message_length > remaining) break;
    switch (header.nlmsg_type) {
      case NLMSG_ERROR:
        errno = EPROTO;
        return -1;
      case NLMSG_DONE:
        return updates;
      case RTM_NEWLINK:
      case RTM_DELLINK: {
        ssize_t applied =
            if_link_walk_apply_message(message, message_length, header.nlmsg_type == RTM_DELLINK,
                                       records, count, index_name, reprobe, addresses);
        if (applied == -1) return -1;
        updates += applied;
        break;
      }
      case RTM_NEWADDR:
      case RTM_DELADDR:
        if (addresses &&
            ravel_if_addr_apply(addresses, message, message_length,
                                header.nlmsg_type == RTM_DELADDR, false, records, count) == -1) {
          return -1;
        }
        break;
      default:
        break;
    }
    size_t step = if_link_walk_align4(message_length);
    if (step >= remaining) break;
    message += step;
    remaining -= step;
  }
  return updates;
}

// Whether the records [first, end) of one name disagree on its state or
// index: they were probed at different times, with a change between.
static bool if_link_walk_copies_differ(watched_if const *records, size_t first, size_t end)
{
  for (size_t i = first + 1; i < end; ++i) {
    if (records[i].state != records[first].state || records[i].index != records[first].index) {
      return true;
    }
  }
  return false;
}

// Probes the names of the records again, once per name, all of them or only
// those whose copies differ, and sets every record of a probed name.
static ssize_t if_link_walk_reprobe_names(watched_if *records, size_t count,
                                          ravel_if_link_reprobe const *reprobe, bool every_name,
                                          ravel_if_addr_follow *addresses)
{
  ssize_t updated = 0;
  for (size_t first = 0; first < count;) {
    char const *name = records[first].name;
    size_t end = first + 1;
    while (end < count && !strcmp(records[end].name, name)) ++end;
    if (every_name || if_link_walk_copies_differ(records, first, end)) {
      int index = 0;
      int probed = reprobe->probe(reprobe->context, name, &index);
      if (probed == -1) return -1;
      updated += static_cast<ssize_t>(if_link_walk_set_records(
          records, count, first, name, static_cast<unsigned>(probed), index, addresses));
    }
    first = end;
  }
  return updated;
}

ssize_t ravel_if_link_reprobe_all(watched_if *records, size_t count,
                                  ravel_if_link_reprobe const *reprobe,
                                  ravel_if_addr_follow *addresses)
{
  return if_link_walk_reprobe_names(records, count, reprobe, true, addresses);
}

ssize_t ravel_if_link_reprobe_differing(watched_if *records, size_t count,
                                        ravel_if_link_reprobe const *reprobe,
                                        ravel_if_addr_follow *addresses)
{
  return if_link_walk_reprobe_names(records, count, reprobe, false, addresses);
}
