// The addresses of the watched interfaces: the keyed set, the reading of one
// address message into it, and the address fields of the records that it
// gives. Every header, body and attribute is copied out with memcpy after
// its bounds are checked, as in the link walk.
#include "if_addr.hpp"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" {
#include <skalibs/alloc.h>
}

// An address message holds its header and the struct ifaddrmsg body; its
// attributes start right after the body.
static constexpr size_t if_addr_message_min = NLMSG_LENGTH(sizeof(struct ifaddrmsg));
static constexpr size_t if_addr_attributes_start = NLMSG_SPACE(sizeof(struct ifaddrmsg));

unsigned ravel_if_addr_families(unsigned mask)
{
  return (mask & ADDR_IPV4 ? ADDR_FAMILY_IPV4 : 0) |
         (mask & (ADDR_IPV6_GLOBAL | ADDR_IPV6_LINK) ? ADDR_FAMILY_IPV6 : 0);
}

ravel_if_addr_follow ravel_if_addr_start(unsigned mask)
{
  unsigned families = ravel_if_addr_families(mask);
  bool ipv4 = families & ADDR_FAMILY_IPV4, ipv6 = families & ADDR_FAMILY_IPV6;
  return {.mask_bits = mask & ADDR_BITS,
          .entries = nullptr,
          .count = 0,
          .room = 0,
          .dump_due = {ipv4, ipv6},
          .dump_stands = {false, false},
          .dump_complete = {false, false}};
}

// The address bit of an address of this family and scope, or 0 for one that
// never counts: host scope, IPv4 link scope, scopes unknown here.
struct if_addr_scope_bit {
  unsigned char family;
  unsigned char scope;
  unsigned char bit;
};
static if_addr_scope_bit const if_addr_scope_bits[] = {
    {AF_INET, RT_SCOPE_UNIVERSE, ADDR_IPV4},         {AF_INET, RT_SCOPE_SITE, ADDR_IPV4},
    {AF_INET6, RT_SCOPE_UNIVERSE, ADDR_IPV6_GLOBAL}, {AF_INET6, RT_SCOPE_SITE, ADDR_IPV6_GLOBAL},
    {AF_INET6, RT_SCOPE_LINK, ADDR_IPV6_LINK},
};

static unsigned if_addr_bit(unsigned family, unsigned scope)
{
  for (if_addr_scope_bit const &row : if_addr_scope_bits) {
    if (row.family == family && row.scope == scope) return row.bit;
  }
  return 0;
}

// How an address with these flags stands. IPv4 has no detection that holds
// an address back: every address the kernel lists binds. An optimistic IPv6
// address binds while it is tentative.
static watched_addr_standing if_addr_standing(unsigned family, unsigned flags)
{
  if (family != AF_INET6) return watched_addr_usable;
  if (flags & IFA_F_DADFAILED) return watched_addr_duplicate;
  if ((flags & IFA_F_TENTATIVE) && !(flags & IFA_F_OPTIMISTIC)) return watched_addr_tentative;
  return watched_addr_usable;
}

// The order of the set: by index, then family, prefix length, local address
// and peer.
static int if_addr_compare(watched_addr const *a, watched_addr const *b)
{
  if (a->index != b->index) return a->index < b->index ? -1 : 1;
  if (a->family != b->family) return a->family < b->family ? -1 : 1;
  if (a->prefix_length != b->prefix_length) return a->prefix_length < b->prefix_length ? -1 : 1;
  int order = memcmp(a->local, b->local, sizeof a->local);
  return order ? order : memcmp(a->peer, b->peer, sizeof a->peer);
}

// The first entry not before key, by binary search.
static size_t if_addr_lower_bound(ravel_if_addr_follow const *follow, watched_addr const *key)
{
  size_t low = 0, high = follow->count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (if_addr_compare(follow->entries + middle, key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The first entry of index, or the one after where it would be.
static size_t if_addr_first_of_index(ravel_if_addr_follow const *follow, int index)
{
  watched_addr key;
  memset(&key, 0, sizeof key);
  key.index = index;
  return if_addr_lower_bound(follow, &key);
}

// Puts entry at position, growing the set twofold when it is full; false
// with ENOMEM.
static bool if_addr_insert(ravel_if_addr_follow *follow, size_t position, watched_addr const *entry)
{
  if (follow->count == follow->room) {
    size_t room = follow->room ? 2 * follow->room : 16;
    auto *storage = reinterpret_cast<char *>(follow->entries);
    if (!alloc_realloc(&storage, room * sizeof *follow->entries)) return false;
    follow->entries = reinterpret_cast<watched_addr *>(storage);
    follow->room = room;
  }
  memmove(follow->entries + position + 1, follow->entries + position,
          (follow->count - position) * sizeof *follow->entries);
  follow->entries[position] = *entry;
  ++follow->count;
  return true;
}

// Takes the entries [first, end) out of the set.
static void if_addr_remove(ravel_if_addr_follow *follow, size_t first, size_t end)
{
  if (first == end) return;  // the set may have no storage yet
  memmove(follow->entries + first, follow->entries + end,
          (follow->count - end) * sizeof *follow->entries);
  follow->count -= end - first;
}

// The address fields that the entries of index give a record.
static void if_addr_fields(ravel_if_addr_follow const *follow, int index, watched_if *fields)
{
  fields->addresses = 0;
  fields->tentative[0] = fields->tentative[1] = 0;
  fields->duplicate[0] = fields->duplicate[1] = 0;
  if (index == 0) return;
  for (size_t i = if_addr_first_of_index(follow, index);
       i < follow->count && follow->entries[i].index == index; ++i) {
    watched_addr const &entry = follow->entries[i];
    int slot = entry.bit == ADDR_IPV6_GLOBAL ? 0 : 1;
    if (entry.standing == watched_addr_usable) {
      fields->addresses |= entry.bit;
    } else if (entry.standing == watched_addr_tentative) {
      ++fields->tentative[slot];
    } else {
      ++fields->duplicate[slot];
    }
  }
}

static void if_addr_copy_fields(watched_if const *from, watched_if *to)
{
  to->addresses = from->addresses;
  memcpy(to->tentative, from->tentative, sizeof to->tentative);
  memcpy(to->duplicate, from->duplicate, sizeof to->duplicate);
}

// Whether some record holds index.
static bool if_addr_index_held(watched_if const *records, size_t count, int index)
{
  size_t k = ravel_if_link_index_lower_bound(records, count, index);
  return k < count && records[records[k].by_index].index == index;
}

// Sets the address fields of every record that holds index.
static void if_addr_refresh_index(ravel_if_addr_follow const *follow, int index,
                                  watched_if *records, size_t count)
{
  watched_if fields;
  if_addr_fields(follow, index, &fields);
  for (size_t k = ravel_if_link_index_lower_bound(records, count, index);
       k < count && records[records[k].by_index].index == index; ++k) {
    if_addr_copy_fields(&fields, records + records[k].by_index);
  }
}

// What an address message says: its key, and the flags, from IFA_FLAGS when
// it has one, else from ifa_flags (flags above 8 bits exist only in the
// attribute). Of an attribute given twice the first counts, and one whose
// payload has not the family's length or the flags' is passed over.
struct if_addr_message {
  watched_addr key;
  unsigned flags;
  unsigned scope;
};

static bool if_addr_read_message(unsigned char const *message, size_t length, if_addr_message *read)
{
  struct ifaddrmsg body;
  memcpy(&body, message + NLMSG_HDRLEN, sizeof body);
  size_t address_size = body.ifa_family == AF_INET ? 4 : 16;
  memset(&read->key, 0, sizeof read->key);
  read->key.index = static_cast<int>(body.ifa_index);
  read->key.family = body.ifa_family;
  read->key.prefix_length = body.ifa_prefixlen;
  read->flags = body.ifa_flags;
  read->scope = body.ifa_scope;
  unsigned char const *local = nullptr, *address = nullptr;
  bool flags_read = false;
  unsigned char const *area = message + if_addr_attributes_start;
  size_t size = length - if_addr_attributes_start, offset = 0;
  unsigned type;
  unsigned char const *payload;
  size_t payload_size;
  while (ravel_if_link_next_attribute(area, size, &offset, &type, &payload, &payload_size)) {
    if (type == IFA_LOCAL && !local && payload_size == address_size) {
      local = payload;
    } else if (type == IFA_ADDRESS && !address && payload_size == address_size) {
      address = payload;
    } else if (type == IFA_FLAGS && !flags_read && payload_size == sizeof(uint32_t)) {
      uint32_t flags;
      memcpy(&flags, payload, sizeof flags);
      read->flags = flags;
      flags_read = true;
    }
  }
  if (!local) local = address;
  if (!local) return false;
  memcpy(read->key.local, local, address_size);
  if (address && address != local && memcmp(address, local, address_size) != 0) {
    memcpy(read->key.peer, address, address_size);
  }
  return true;
}

// The slot of a family asked by the follow, or -1.
static int if_addr_slot(ravel_if_addr_follow const *follow, unsigned family)
{
  unsigned families = ravel_if_addr_families(follow->mask_bits);
  if (family == AF_INET && (families & ADDR_FAMILY_IPV4)) return addr_slot_ipv4;
  if (family == AF_INET6 && (families & ADDR_FAMILY_IPV6)) return addr_slot_ipv6;
  return -1;
}

// A message that makes a counted address stop counting may be older than the
// family's last dump until the queue was read empty after it: the kernel may
// have announced nothing since (an optimistic address added again), so the
// family is dumped again once the queue is empty.
static void if_addr_note_loss(ravel_if_addr_follow *follow, int slot, bool from_dump)
{
  if (!from_dump && !follow->dump_stands[slot]) follow->dump_due[slot] = true;
}

ssize_t ravel_if_addr_apply(ravel_if_addr_follow *follow, void const *message, size_t length,
                            bool deleted, bool from_dump, watched_if *records, size_t count)
{
  if (length < if_addr_message_min) return 0;
  auto const *bytes = static_cast<unsigned char const *>(message);
  int slot = if_addr_slot(follow, bytes[NLMSG_HDRLEN]);  // the family
  if (slot == -1) return 0;
  if_addr_message read;
  if (!if_addr_read_message(bytes, length, &read)) return 0;
  if (read.key.index == 0 || !if_addr_index_held(records, count, read.key.index)) return 0;
  read.key.bit = static_cast<unsigned char>(if_addr_bit(read.key.family, read.scope));
  read.key.standing = if_addr_standing(read.key.family, read.flags);
  read.key.nodad = read.flags & IFA_F_NODAD;
  bool kept = !deleted && (read.key.bit & follow->mask_bits);
  size_t position = if_addr_lower_bound(follow, &read.key);
  bool found = position < follow->count && !if_addr_compare(follow->entries + position, &read.key);
  if (!found && !kept) return 0;
  if (found && follow->entries[position].standing == watched_addr_usable &&
      !(kept && read.key.standing == watched_addr_usable)) {
    if_addr_note_loss(follow, slot, from_dump);
  }
  if (found && kept) {
    follow->entries[position] = read.key;
  } else if (found) {
    if_addr_remove(follow, position, position + 1);
  } else if (!if_addr_insert(follow, position, &read.key)) {
    errno = ENOMEM;
    return -1;
  }
  if_addr_refresh_index(follow, read.key.index, records, count);
  return 1;
}

void ravel_if_addr_link_down(ravel_if_addr_follow *follow, int index, watched_if *records,
                             size_t count)
{
  bool lost = false;
  for (size_t i = if_addr_first_of_index(follow, index);
       i < follow->count && follow->entries[i].index == index; ++i) {
    watched_addr &entry = follow->entries[i];
    if (entry.family != AF_INET6 || entry.nodad || entry.standing != watched_addr_usable) continue;
    entry.standing = watched_addr_tentative;
    lost = true;
  }
  if (!lost) return;
  if_addr_note_loss(follow, addr_slot_ipv6, false);
  if_addr_refresh_index(follow, index, records, count);
}

void ravel_if_addr_index_changed(ravel_if_addr_follow *follow, watched_if *records, size_t count,
                                 size_t position, int old_index)
{
  watched_if &record = records[position];
  if_addr_fields(follow, record.index, &record);
  if (record.index != 0) {
    unsigned families = ravel_if_addr_families(follow->mask_bits);
    follow->dump_due[addr_slot_ipv4] |= (families & ADDR_FAMILY_IPV4) != 0;
    follow->dump_due[addr_slot_ipv6] |= (families & ADDR_FAMILY_IPV6) != 0;
  }
  if (old_index == 0 || if_addr_index_held(records, count, old_index)) return;
  size_t first = if_addr_first_of_index(follow, old_index), end = first;
  while (end < follow->count && follow->entries[end].index == old_index) ++end;
  if_addr_remove(follow, first, end);
}

void ravel_if_addr_dump_begin(ravel_if_addr_follow *follow, int slot)
{
  unsigned char family = slot == addr_slot_ipv4 ? AF_INET : AF_INET6;
  size_t kept = 0;
  for (size_t i = 0; i < follow->count; ++i) {
    if (follow->entries[i].family != family) follow->entries[kept++] = follow->entries[i];
  }
  follow->count = kept;
  follow->dump_due[slot] = false;
  follow->dump_stands[slot] = false;
  follow->dump_complete[slot] = false;
}

void ravel_if_addr_dump_end(ravel_if_addr_follow *follow, int slot, watched_if *records,
                            size_t count)
{
  follow->dump_complete[slot] = true;
  for (size_t i = 0; i < count; ++i) if_addr_fields(follow, records[i].index, records + i);
}

int ravel_if_addr_walk_dump(ravel_if_addr_follow *follow, void const *datagram, size_t length,
                            watched_if *records, size_t count)
{
  auto const *message = static_cast<unsigned char const *>(datagram);
  size_t remaining = length;
  while (remaining >= NLMSG_HDRLEN) {
    struct nlmsghdr header;
    memcpy(&header, message, sizeof header);
    size_t message_length = header.nlmsg_len;
    if (message_length < NLMSG_HDRLEN || message_length > remaining) break;
    if (header.nlmsg_type == NLMSG_ERROR) {
      errno = EPROTO;
      return -1;
    }
    if (header.nlmsg_type == NLMSG_DONE) return 1;
    if (header.nlmsg_type == RTM_NEWADDR &&
        ravel_if_addr_apply(follow, message, message_length, false, true, records, count) == -1) {
      return -1;
    }
    size_t step = NLMSG_ALIGN(message_length);
    if (step >= remaining) break;
    message += step;
    remaining -= step;
  }
  return 0;
}
