// Arbitrary bytes as a datagram of address and link messages, applied to the
// address set of records that hold a name twice: every record must end with
// the address fields, and the follow with the dumps due, that a plain model
// gives, which reads each field by its offset and keeps the addresses in a
// map. The first byte says whether the queue was read empty after the last
// dumps; the rest is the datagram, an exact-size copy, so that any read past
// it shows. The same bytes then go through the link walk with the set, and
// as a dump's replies, where only the set's own order and the records'
// agreement with it are checked.
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

extern "C" {
#include <skalibs/alloc.h>
}

#include "fuzz_bytes.hpp"
#include "if_addr.hpp"
#include "if_link_walk.hpp"

using model_key = std::tuple<int, int, int, std::string, std::string>;
struct model_address {
  unsigned bit;
  int standing;  // 0 usable, 1 tentative, 2 duplicate
  bool nodad;
  int family;
};
struct model {
  std::map<model_key, model_address> addresses;
  bool stands;
  bool due[2] = {false, false};
};

static bool model_index_held(int index) { return index == 2 || index == 3; }

static unsigned model_bit(int family, int scope)
{
  if (family == AF_INET && (scope == 0 || scope == 200)) return 8;
  if (family == AF_INET6 && (scope == 0 || scope == 200)) return 16;
  if (family == AF_INET6 && scope == 253) return 32;
  return 0;
}

// One RTM_NEWADDR (20) or RTM_DELADDR (21) message of length bytes at m.
static void model_address_message(model *state, uint8_t const *m, size_t length, bool deleted)
{
  if (length < 24) return;
  int family = m[16], prefix = m[17], scope = m[19];
  unsigned flags = m[18];
  auto index = static_cast<int>(fuzz_read32(m + 20));
  if ((family != AF_INET && family != AF_INET6) || !model_index_held(index)) return;
  size_t size = family == AF_INET ? 4 : 16;
  uint8_t const *local = nullptr, *address = nullptr;
  bool flags_read = false;
  for (size_t at = 24; at + 4 <= length;) {
    size_t attribute_length = fuzz_read16(m + at);
    if (attribute_length < 4 || attribute_length > length - at) break;
    unsigned type = fuzz_read16(m + at + 2) & 0x3fff;
    size_t payload = attribute_length - 4;
    if (type == 2 && !local && payload == size) local = m + at + 4;
    if (type == 1 && !address && payload == size) address = m + at + 4;
    if (type == 8 && !flags_read && payload == 4) {
      flags = fuzz_read32(m + at + 4);
      flags_read = true;
    }
    at += (attribute_length + 3) & ~size_t{3};
  }
  if (!local) local = address;
  if (!local) return;
  std::string peer(size, '\0');
  if (address && address != local && memcmp(address, local, size) != 0) {
    peer.assign(reinterpret_cast<char const *>(address), size);
  }
  model_key key = {index, family, prefix, std::string(reinterpret_cast<char const *>(local), size),
                   peer};
  unsigned bit = model_bit(family, scope);
  int standing = 0;
  if (family == AF_INET6 && (flags & IFA_F_DADFAILED)) {
    standing = 2;
  } else if (family == AF_INET6 && (flags & IFA_F_TENTATIVE) && !(flags & IFA_F_OPTIMISTIC)) {
    standing = 1;
  }
  bool kept = !deleted && bit;
  auto found = state->addresses.find(key);
  if (found == state->addresses.end() && !kept) return;
  if (found != state->addresses.end() && found->second.standing == 0 && !(kept && standing == 0) &&
      !state->stands) {
    state->due[family == AF_INET ? 0 : 1] = true;
  }
  if (kept) {
    state->addresses[key] = {bit, standing, (flags & IFA_F_NODAD) != 0, family};
  } else {
    state->addresses.erase(found);
  }
}

// A link message of the device with IFF_UP clear.
static void model_link_down(model *state, int index)
{
  bool lost = false;
  for (auto &[key, address] : state->addresses) {
    if (std::get<0>(key) != index || address.family != AF_INET6 || address.nodad ||
        address.standing != 0) {
      continue;
    }
    address.standing = 1;
    lost = true;
  }
  if (lost && !state->stands) state->due[1] = true;
}

static void model_fields(model const *state, int index, watched_if *fields)
{
  *fields = watched_if{};
  for (auto const &[key, address] : state->addresses) {
    if (std::get<0>(key) != index) continue;
    int slot = address.bit == 16 ? 0 : 1;
    if (address.standing == 0) fields->addresses |= address.bit;
    if (address.standing == 1) ++fields->tentative[slot];
    if (address.standing == 2) ++fields->duplicate[slot];
  }
}

static bool same_fields(watched_if const *a, watched_if const *b)
{
  return a->addresses == b->addresses && !memcmp(a->tentative, b->tentative, sizeof a->tentative) &&
         !memcmp(a->duplicate, b->duplicate, sizeof a->duplicate);
}

static void records_for(watched_if *records)
{
  records[0] = watched_if{};
  records[1] = watched_if{};
  records[2] = watched_if{};
  strcpy(records[0].name, "eth0");
  records[0].index = 2;
  strcpy(records[1].name, "eth0");
  records[1].index = 2;
  strcpy(records[2].name, "wlan0");
  records[2].index = 3;
  unsigned room[3];
  ravel_if_link_sort(records, 3, room);
}

static ravel_if_addr_follow follow_for(watched_if *records, bool stands)
{
  ravel_if_addr_follow follow = ravel_if_addr_start(ADDR_BITS);
  for (int slot : {addr_slot_ipv4, addr_slot_ipv6}) {
    ravel_if_addr_dump_begin(&follow, slot);
    ravel_if_addr_dump_end(&follow, slot, records, 3);
    follow.dump_stands[slot] = stands;
  }
  return follow;
}

// The set stays in its order, one entry per key, and each record's address
// fields are those that the entries of its index give.
static void check_set(ravel_if_addr_follow const *follow, watched_if const *records)
{
  for (size_t i = 1; i < follow->count; ++i) {
    watched_addr const &a = follow->entries[i - 1], &b = follow->entries[i];
    auto key = [](watched_addr const &e) {
      return std::make_tuple(e.index, e.family, e.prefix_length,
                             std::string(reinterpret_cast<char const *>(e.local), 16),
                             std::string(reinterpret_cast<char const *>(e.peer), 16));
    };
    if (!(key(a) < key(b))) abort();
  }
  for (size_t r = 0; r < 3; ++r) {
    watched_if expected{};
    for (size_t i = 0; i < follow->count; ++i) {
      watched_addr const &e = follow->entries[i];
      if (e.index != records[r].index || records[r].index == 0) continue;
      int slot = e.bit == ADDR_IPV6_GLOBAL ? 0 : 1;
      if (e.standing == watched_addr_usable) expected.addresses |= e.bit;
      if (e.standing == watched_addr_tentative) ++expected.tentative[slot];
      if (e.standing == watched_addr_duplicate) ++expected.duplicate[slot];
    }
    if (!same_fields(&expected, records + r)) abort();
  }
}

static char *fuzz_index_name(unsigned int index, char *name)
{
  if (index == 2) return strcpy(name, "eth0");
  if (index == 3) return strcpy(name, "wlan0");
  return nullptr;
}

// The messages one by one, as the link walk frames them.
static void fuzz_check_messages(uint8_t const *d, size_t size, bool stands)
{
  watched_if records[3];
  records_for(records);
  ravel_if_addr_follow follow = follow_for(records, stands);
  model state;
  state.stands = stands;
  for (size_t at = 0; size - at >= 16;) {
    size_t length = fuzz_read32(d + at);
    uint16_t type = fuzz_read16(d + at + 4);
    if (length < 16 || length > size - at) break;
    if (type == RTM_NEWADDR || type == RTM_DELADDR) {
      if (ravel_if_addr_apply(&follow, d + at, length, type == RTM_DELADDR, false, records, 3) ==
          -1) {
        abort();
      }
      model_address_message(&state, d + at, length, type == RTM_DELADDR);
    } else if (type == RTM_NEWLINK && length >= 32 && d[at + 16] == 0 &&
               !(fuzz_read32(d + at + 24) & IFF_UP)) {
      auto index = static_cast<int>(fuzz_read32(d + at + 20));
      ravel_if_addr_link_down(&follow, index, records, 3);
      model_link_down(&state, index);
    }
    size_t step = (length + 3) & ~size_t{3};
    if (step >= size - at) break;
    at += step;
  }
  for (size_t r = 0; r < 3; ++r) {
    watched_if expected;
    model_fields(&state, records[r].index, &expected);
    if (!same_fields(&expected, records + r)) abort();
  }
  if (follow.count != state.addresses.size()) abort();
  if (follow.dump_due[0] != state.due[0] || follow.dump_due[1] != state.due[1]) abort();
  check_set(&follow, records);
  alloc_free(follow.entries);
}

// Through the link walk, whose link messages may also move the records'
// indices, and as a dump's replies.
static void fuzz_check_walks(uint8_t const *d, size_t size, bool stands)
{
  watched_if records[3];
  records_for(records);
  ravel_if_addr_follow follow = follow_for(records, stands);
  ravel_if_link_walk(d, size, records, 3, fuzz_index_name, nullptr, &follow);
  check_set(&follow, records);
  ravel_if_addr_walk_dump(&follow, d, size, records, 3);
  check_set(&follow, records);
  alloc_free(follow.entries);
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size == 0) return 0;
  bool stands = data[0] & 1;
  std::unique_ptr<uint8_t[]> datagram(new uint8_t[size - 1]);
  if (size > 1) memcpy(datagram.get(), data + 1, size - 1);
  fuzz_check_messages(datagram.get(), size - 1, stands);
  fuzz_check_walks(datagram.get(), size - 1, stands);
  return 0;
}
