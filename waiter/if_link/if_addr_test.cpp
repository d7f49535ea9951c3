// The address set over crafted address and link messages: what each record's
// address fields become, and when a dump of a family falls due.
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <skalibs/alloc.h>
}

#include "if_addr.hpp"
#include "if_link_walk.hpp"

namespace
{

using bytes = std::vector<unsigned char>;

// Copies the raw bytes of any object, such as a netlink header, to the end of the vector. The
// source must not lie inside the vector itself, since the insert may move its storage.
void append(bytes &to, void const *from, size_t size)
{
  auto const *p = static_cast<unsigned char const *>(from);
  to.insert(to.end(), p, p + size);
}

// Builds one routing attribute. Its length field counts the header and the bare payload, and zeros
// then pad the whole to a multiple of 4. A payload of 3 bytes gives a length field of 7 in an
// attribute of 8 bytes, so a reader can still tell a short address from a whole one.
bytes attribute(unsigned short type, bytes const &payload)
{
  bytes a;
  struct rtattr header = {static_cast<unsigned short>(RTA_LENGTH(payload.size())), type};
  append(a, &header, sizeof header);
  a.insert(a.end(), payload.begin(), payload.end());
  while (a.size() % 4) a.push_back(0);
  return a;
}

// The bytes are in host order, which is how the kernel passes the IFA_FLAGS word.
bytes u32(uint32_t value)
{
  bytes b(sizeof value);
  memcpy(b.data(), &value, sizeof value);
  return b;
}

bytes v4(unsigned char last) { return {10, 1, 0, last}; }
// Only the last byte varies, so two calls with different values give keys that differ in the
// address alone.
bytes v6(unsigned char last)
{
  bytes b(16, 0);
  b[0] = 0x20;
  b[1] = 0x01;
  b[2] = 0x0d;
  b[3] = 0xb8;
  b[15] = last;
  return b;
}

// An address message: its header, its ifaddrmsg body and its attributes.
bytes address_message(unsigned short type, unsigned char family, unsigned char flags,
                      unsigned char scope, int index, std::vector<bytes> const &attributes)
{
  bytes body;
  // The prefix length depends on the family alone, so an add and a delete built here for the same
  // index and addresses agree on that part of the key.
  struct ifaddrmsg fields = {family, static_cast<unsigned char>(family == AF_INET ? 24 : 64), flags,
                             scope, static_cast<unsigned>(index)};
  append(body, &fields, sizeof fields);
  for (bytes const &a : attributes) body.insert(body.end(), a.begin(), a.end());
  struct nlmsghdr header = {};
  // The length takes in the header and the attributes' padding. For one IPv4 address that is 16
  // for the header, 8 for ifaddrmsg and 8 for the attribute: 32 bytes.
  header.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
  header.nlmsg_type = type;
  bytes m;
  append(m, &header, sizeof header);
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

// Carries IFA_LOCAL and no IFA_ADDRESS, so the entry is kept without a peer, and a delete must
// also leave the peer out to find it.
bytes new4(int index, bytes const &local, unsigned char scope = RT_SCOPE_UNIVERSE)
{
  return address_message(RTM_NEWADDR, AF_INET, 0, scope, index, {attribute(IFA_LOCAL, local)});
}

// A message whose header says that it ends within its body.
bytes cut_short(bytes m)
{
  // 16 bytes of header and 4 more make 20, while an address message needs 24 before its
  // attributes. The buffer is cut to the same 20, so the message is whole as a frame and only its
  // body is too short.
  uint32_t length = NLMSG_HDRLEN + 4;
  memcpy(m.data(), &length, sizeof length);
  m.resize(length);
  return m;
}

// The caller gives the attributes itself, because the IPv6 cases differ in whether IFA_FLAGS is
// there, how long it is and how often it comes.
bytes new6(int index, unsigned char flags, std::vector<bytes> const &attributes,
           unsigned char scope = RT_SCOPE_UNIVERSE)
{
  return address_message(RTM_NEWADDR, AF_INET6, flags, scope, index, attributes);
}

// A link message for index with these device flags and no attribute; the
// stand-in lookup names index 2 "eth0", 3 "wlan0".
bytes link_message(int index, unsigned flags)
{
  bytes m;
  struct nlmsghdr header = {};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(struct ifinfomsg));
  header.nlmsg_type = RTM_NEWLINK;
  append(m, &header, sizeof header);
  // Zeroing the body leaves the family as AF_UNSPEC, which marks a message about the device
  // itself.
  struct ifinfomsg body = {};
  body.ifi_index = index;
  body.ifi_flags = flags;
  append(m, &body, sizeof body);
  return m;
}

// Takes the place of if_indextoname, which the real event read passes to the walk, so that the
// results don't depend on the interfaces of the machine. Null means that the index has no name.
char *stand_in_name(unsigned int index, char *name)
{
  if (index == 2) return strcpy(name, "eth0");
  if (index == 3) return strcpy(name, "wlan0");
  return nullptr;
}

// What a record's address fields hold.
struct fields {
  unsigned addresses;
  // The global counts come from slot 0 of the record's arrays and the link count from slot 1.
  // Duplicates of link scope are not compared.
  unsigned tentative_global, duplicate_global, tentative_link;
  bool operator==(fields const &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failed comparison would print raw bytes.
void PrintTo(fields const &f, std::ostream *out)
{
  *out << "{" << f.addresses << ", " << f.tentative_global << ", " << f.duplicate_global << ", "
       << f.tentative_link << "}";
}

// One row of the table: the messages to walk, then the eth0 fields and the dumps due that must
// result.
struct address_case {
  char const *what;
  std::vector<bytes> datagrams;  // walked in turn
  bool dump_stands;              // the queue was read empty after the dumps
  fields eth0;
  bool ipv4_dump_due, ipv6_dump_due;
};

// Each case starts from fresh records and an empty set, walks its datagrams through the link walk,
// and compares what eth0's record and the follow then hold. Cases share no state, so rows can be
// added or moved freely.
TEST(AddressWalk, KeepsTheAddressesThatBind)
{
  // The records hold indices 2 and 3, so 9 belongs to none of them.
  int const eth0 = 2, elsewhere = 9;
  bytes const local_a = attribute(IFA_LOCAL, v4(1)), local_b = attribute(IFA_LOCAL, v4(2));
  bytes const peer = attribute(IFA_ADDRESS, v4(9));
  // Has no IFA_LOCAL, so IFA_ADDRESS serves as the local address and the peer stays zero.
  bytes const global6 = attribute(IFA_ADDRESS, v6(1));
  // Uses eth0's index and the same prefix length as new4, so whether it finds an entry turns on
  // the attributes alone.
  auto del4 = [](std::vector<bytes> const &attributes) {
    return address_message(RTM_DELADDR, AF_INET, 0, RT_SCOPE_UNIVERSE, 2, attributes);
  };
  // Two bytes where the flags take four. The walk has to pass over it and keep to ifa_flags, which
  // says tentative in the case that uses it.
  bytes short_flags = attribute(IFA_FLAGS, {0, 0});
  // clang-format off
  address_case const cases[] = {
      {"IPv4 of scope global", {new4(eth0, v4(1))}, true, {ADDR_IPV4, 0, 0, 0}, false, false},
      {"IPv4 of scope site", {new4(eth0, v4(1), RT_SCOPE_SITE)}, true, {ADDR_IPV4, 0, 0, 0}, false, false},
      {"IPv4 of scope host", {new4(eth0, v4(1), RT_SCOPE_HOST)}, true, {0, 0, 0, 0}, false, false},
      {"IPv4 of scope link", {new4(eth0, v4(1), RT_SCOPE_LINK)}, true, {0, 0, 0, 0}, false, false},
      {"IPv4 of an unknown scope", {new4(eth0, v4(1), 100)}, true, {0, 0, 0, 0}, false, false},
      {"an index that no record has", {new4(elsewhere, v4(1))}, true, {0, 0, 0, 0}, false, false},
      {"an unknown family", {address_message(RTM_NEWADDR, AF_PACKET, 0, 0, eth0, {local_a})}, true, {0, 0, 0, 0}, false, false},
      {"an address of the wrong length", {address_message(RTM_NEWADDR, AF_INET, 0, 0, eth0, {attribute(IFA_LOCAL, {10, 1, 0})})}, true, {0, 0, 0, 0}, false, false},
      {"a message too short for its body", {cut_short(new4(eth0, v4(1)))}, true, {0, 0, 0, 0}, false, false},
      {"the first of two IFA_LOCAL is the key", {address_message(RTM_NEWADDR, AF_INET, 0, 0, eth0, {local_a, local_b}), del4({local_a})}, true, {0, 0, 0, 0}, false, false},
      {"two addresses with one peer", {address_message(RTM_NEWADDR, AF_INET, 0, 0, eth0, {local_a, peer}), address_message(RTM_NEWADDR, AF_INET, 0, 0, eth0, {local_b, peer}), del4({local_a, peer})}, true, {ADDR_IPV4, 0, 0, 0}, false, false},
      {"the peer is part of the key", {address_message(RTM_NEWADDR, AF_INET, 0, 0, eth0, {local_a, peer}), del4({local_a})}, true, {ADDR_IPV4, 0, 0, 0}, false, false},
      {"IPv6 tentative in ifa_flags", {new6(eth0, IFA_F_TENTATIVE, {global6})}, true, {0, 1, 0, 0}, false, false},
      {"IFA_FLAGS holds over ifa_flags", {new6(eth0, IFA_F_TENTATIVE, {global6, attribute(IFA_FLAGS, u32(0))})}, true, {ADDR_IPV6_GLOBAL, 0, 0, 0}, false, false},
      {"the first IFA_FLAGS counts", {new6(eth0, 0, {global6, attribute(IFA_FLAGS, u32(IFA_F_TENTATIVE)), attribute(IFA_FLAGS, u32(0))})}, true, {0, 1, 0, 0}, false, false},
      {"a short IFA_FLAGS is passed over", {new6(eth0, IFA_F_TENTATIVE, {global6, short_flags})}, true, {0, 1, 0, 0}, false, false},
      {"optimistic binds while tentative", {new6(eth0, IFA_F_TENTATIVE | IFA_F_OPTIMISTIC, {global6})}, true, {ADDR_IPV6_GLOBAL, 0, 0, 0}, false, false},
      {"a duplicate is a duplicate only", {new6(eth0, IFA_F_TENTATIVE | IFA_F_DADFAILED, {global6})}, true, {0, 0, 1, 0}, false, false},
      {"a deprecated address binds", {new6(eth0, IFA_F_DEPRECATED, {global6})}, true, {ADDR_IPV6_GLOBAL, 0, 0, 0}, false, false},
      {"IPv6 of scope link", {new6(eth0, IFA_F_TENTATIVE, {attribute(IFA_ADDRESS, v6(7))}, RT_SCOPE_LINK), new6(eth0, 0, {attribute(IFA_ADDRESS, v6(8))}, RT_SCOPE_LINK)}, true, {ADDR_IPV6_LINK, 0, 0, 1}, false, false},
      {"IPv6 of scope host", {new6(eth0, 0, {global6}, RT_SCOPE_HOST)}, true, {0, 0, 0, 0}, false, false},
      {"an update changes the one entry", {new6(eth0, IFA_F_TENTATIVE, {global6}), new6(eth0, 0, {global6})}, true, {ADDR_IPV6_GLOBAL, 0, 0, 0}, false, false},
      // Before the queue was read empty after the dump, a message that makes
      // a counted address stop counting asks for another dump.
      {"a delete that may be older than the dump", {new4(eth0, v4(1)), del4({local_a})}, false, {0, 0, 0, 0}, true, false},
      {"tentative again, maybe older than the dump", {new6(eth0, 0, {global6}), new6(eth0, IFA_F_TENTATIVE, {global6})}, false, {0, 1, 0, 0}, false, true},
      {"an address added before the dump stood", {new4(eth0, v4(1))}, false, {ADDR_IPV4, 0, 0, 0}, false, false},
      {"a delete of an address not counted", {del4({local_a})}, false, {0, 0, 0, 0}, false, false},
      // A link message with IFF_UP clear: IPv6 addresses that do detection
      // stop counting, as tentative; nodad ones and IPv4 stay.
      {"down", {new4(eth0, v4(1)), new6(eth0, 0, {global6}), new6(eth0, IFA_F_NODAD, {attribute(IFA_ADDRESS, v6(2))}), link_message(eth0, 0)}, true, {ADDR_IPV4 | ADDR_IPV6_GLOBAL, 1, 0, 0}, false, false},
      {"down, without nodad", {new6(eth0, 0, {global6}), link_message(eth0, 0)}, true, {0, 1, 0, 0}, false, false},
      {"down, maybe older than the dump", {new6(eth0, 0, {global6}), link_message(eth0, 0)}, false, {0, 1, 0, 0}, false, true},
      {"carrier lost, still up", {new6(eth0, 0, {global6}), link_message(eth0, IFF_UP)}, true, {ADDR_IPV6_GLOBAL, 0, 0, 0}, false, false},
  };
  // clang-format on
  for (address_case const &c : cases) {
    SCOPED_TRACE(c.what);
    watched_if records[2] = {};
    strcpy(records[0].name, "eth0");
    records[0].state = LINK_EXISTS | LINK_UP;
    records[0].index = eth0;
    strcpy(records[1].name, "wlan0");
    records[1].state = LINK_EXISTS;
    records[1].index = 3;
    unsigned room[2];
    // The sort comes before any walk, and the checks below count on eth0 still being the first
    // record after it. The scratch array has one element per record.
    ravel_if_link_sort(records, 2, room);
    ravel_if_addr_follow follow = ravel_if_addr_start(ADDR_BITS);
    for (int slot : {addr_slot_ipv4, addr_slot_ipv6}) {
      // A begin and an end with no replies between them make an empty dump. It settles the dumps
      // that the start left due, so a due flag seen at the end was raised by the case's own
      // messages.
      ravel_if_addr_dump_begin(&follow, slot);
      ravel_if_addr_dump_end(&follow, slot, records, 2);
      // Set by hand, as there is no socket here whose queue could be read empty. When it is false,
      // a message that makes a counted address stop counting must make a dump due.
      follow.dump_stands[slot] = c.dump_stands;
    }
    for (bytes const &datagram : c.datagrams) {
      ASSERT_NE(ravel_if_link_walk(datagram.data(), datagram.size(), records, 2, stand_in_name,
                                   nullptr, &follow),
                -1);
    }
    watched_if const &record = records[0];
    // The inner parentheses are needed: the preprocessor would otherwise split the macro's
    // argument at the commas within the braces.
    EXPECT_EQ(
        (fields{record.addresses, record.tentative[0], record.duplicate[0], record.tentative[1]}),
        c.eth0);
    // No case sends a message for index 3, so any bit here means that an address reached the wrong
    // record.
    EXPECT_EQ(records[1].addresses, 0U) << "wlan0 took eth0's addresses";
    EXPECT_EQ(follow.dump_due[addr_slot_ipv4], c.ipv4_dump_due);
    EXPECT_EQ(follow.dump_due[addr_slot_ipv6], c.ipv6_dump_due);
    // The follow has no destructor, and its entries come from alloc, so they must go back through
    // alloc_free.
    alloc_free(follow.entries);
  }
}

// The addresses follow the index: a record renamed away drops them, and the
// set forgets the index once no record holds it; a record that gains an
// index asks for a dump of every family.
TEST(AddressWalk, AddressesFollowTheIndex)
{
  watched_if records[1] = {};
  strcpy(records[0].name, "eth0");
  records[0].state = LINK_EXISTS;
  records[0].index = 2;
  unsigned room[1];
  ravel_if_link_sort(records, 1, room);
  // Asks for IPv4 alone, so that the test can also see that gaining an index leaves IPv6 without a
  // dump due.
  ravel_if_addr_follow follow = ravel_if_addr_start(ADDR_IPV4);
  ravel_if_addr_dump_begin(&follow, addr_slot_ipv4);
  bytes reply = new4(2, v4(1));
  struct nlmsghdr done = {};
  done.nlmsg_len = NLMSG_HDRLEN;
  done.nlmsg_type = NLMSG_DONE;
  // 0 says that more replies are to come, and 1 that the end was seen. ravel_if_link_read_dump
  // adds one to these, which leaves its own 0 free to mean that nothing was queued.
  EXPECT_EQ(ravel_if_addr_walk_dump(&follow, reply.data(), reply.size(), records, 1), 0);
  EXPECT_EQ(ravel_if_addr_walk_dump(&follow, &done, sizeof done, records, 1), 1);
  // The record's fields are set from the finished set here, so they are checked only after this
  // call.
  ravel_if_addr_dump_end(&follow, addr_slot_ipv4, records, 1);
  follow.dump_stands[addr_slot_ipv4] = true;
  EXPECT_EQ(records[0].addresses, ADDR_IPV4);
  EXPECT_FALSE(follow.dump_due[addr_slot_ipv4]);

  // Index 2 now goes by wlan0: eth0 was renamed away.
  bytes renamed = link_message(2, IFF_UP);
  // Gives every index the name wlan0. The message carries no name attribute, so this lookup alone
  // decides which record it concerns.
  auto stand_in_wlan0 = [](unsigned int, char *name) { return strcpy(name, "wlan0"); };
  ravel_if_link_walk(renamed.data(), renamed.size(), records, 1, stand_in_wlan0, nullptr, &follow);
  EXPECT_EQ(records[0].index, 0);
  EXPECT_EQ(records[0].addresses, 0U);
  EXPECT_EQ(follow.count, 0U) << "the entries of an index that no record holds stay";

  // eth0 again, at index 3: a dump is due, and the old address is gone.
  bytes created = link_message(3, 0);
  ravel_if_link_walk(created.data(), created.size(), records, 1, stand_in_name, nullptr, &follow);
  EXPECT_EQ(records[0].index, 0) << "index 3 is wlan0 for the stand-in";
  auto stand_in_eth0 = [](unsigned int, char *name) { return strcpy(name, "eth0"); };
  // The same bytes as before, with only the lookup changed, so the name is what makes the record
  // take index 3.
  ravel_if_link_walk(created.data(), created.size(), records, 1, stand_in_eth0, nullptr, &follow);
  EXPECT_EQ(records[0].index, 3);
  EXPECT_EQ(records[0].addresses, 0U);
  // The flag was false after the first dump. Index 3 may already have addresses that no message
  // has told of, so only a new dump can fill the record.
  EXPECT_TRUE(follow.dump_due[addr_slot_ipv4]);
  EXPECT_FALSE(follow.dump_due[addr_slot_ipv6]) << "IPv6 was not asked for";

  // An error in a dump's replies ends it with EPROTO.
  struct nlmsghdr error = {};
  // A bare header with no error code after it, so EPROTO has to follow from the message type.
  error.nlmsg_len = NLMSG_HDRLEN;
  error.nlmsg_type = NLMSG_ERROR;
  errno = 0;
  EXPECT_EQ(ravel_if_addr_walk_dump(&follow, &error, sizeof error, records, 1), -1);
  EXPECT_EQ(errno, EPROTO);
  alloc_free(follow.entries);
}

// Many addresses of one interface, added and deleted in an order unlike the
// set's: every one is found again.
TEST(AddressWalk, ManyAddressesAreKeptApart)
{
  watched_if records[1] = {};
  strcpy(records[0].name, "eth0");
  records[0].index = 2;
  unsigned room[1];
  ravel_if_link_sort(records, 1, room);
  ravel_if_addr_follow follow = ravel_if_addr_start(ADDR_IPV4);
  // Counting down makes each new key sort before those already kept, so every insert lands at the
  // front and moves the rest. The values up to 250 fit in a byte, so no two keys are the same.
  for (int i = 250; i > 0; --i) {
    bytes m = new4(2, v4(static_cast<unsigned char>(i)));
    ASSERT_EQ(ravel_if_addr_apply(&follow, m.data(), m.size(), false, false, records, 1), 1);
  }
  EXPECT_EQ(follow.count, 250U);
  for (int i = 1; i <= 250; ++i) {
    bytes m = new4(2, v4(static_cast<unsigned char>(i)));
    // The message is still of type RTM_NEWADDR: the deleted argument is what makes this a removal.
    // A result of 0 would mean that the entry was not found.
    ASSERT_EQ(ravel_if_addr_apply(&follow, m.data(), m.size(), true, false, records, 1), 1) << i;
    // The bit stands as long as one address is left. After i = 249 the address ending in 250 still
    // holds it, and only the last delete clears it.
    EXPECT_EQ(records[0].addresses, i < 250 ? ADDR_IPV4 : 0U) << i;
  }
  EXPECT_EQ(follow.count, 0U);
  alloc_free(follow.entries);
}

}  // namespace
