// The walk over one rtnetlink datagram, fed crafted datagrams: which records
// each one updates, to what state, and what the walk returns.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "if_link_walk.hpp"

namespace
{

using bytes = std::vector<unsigned char>;

// Index to name as the kernel would answer after these interfaces exist; any
// other index resolves to nothing.
char *fake_index_name(unsigned int index, char *name)
{
  static char const *const names[] = {nullptr, "lo", "eth0", "wlan0", "veth0123456789a"};
  if (index == 0 || index >= sizeof names / sizeof names[0]) return nullptr;
  strcpy(name, names[index]);
  return name;
}

void append(bytes &to, void const *from, size_t size)
{
  auto const *p = static_cast<unsigned char const *>(from);
  to.insert(to.end(), p, p + size);
}

void pad_to_4(bytes &to, unsigned char filler = 0)
{
  while (to.size() % 4) to.push_back(filler);
}

bytes attribute(unsigned short type, std::string const &payload)
{
  struct rtattr header = {static_cast<unsigned short>(RTA_LENGTH(payload.size())), type};
  bytes out;
  append(out, &header, sizeof header);
  append(out, payload.data(), payload.size());
  return out;
}

// IFLA_IFNAME as the kernel sends it: the name and its NUL.
bytes name_attribute(std::string const &name) { return attribute(IFLA_IFNAME, name + '\0'); }

// IFLA_ALT_IFNAME, as the kernel nests it: the name and its NUL.
bytes alternative(std::string const &name) { return attribute(IFLA_ALT_IFNAME, name + '\0'); }

// IFLA_PROP_LIST with the nested flag, holding entries one after another,
// each padded but the last.
bytes alternatives(std::vector<bytes> const &entries)
{
  std::string payload;
  for (bytes const &e : entries) {
    payload.append(e.begin(), e.end());
    if (&e != &entries.back()) {
      while (payload.size() % 4) payload.push_back('\0');
    }
  }
  return attribute(IFLA_PROP_LIST | NLA_F_NESTED, payload);
}

// An attribute whose length field says length instead of its real one.
bytes with_length(bytes a, unsigned short length)
{
  memcpy(a.data(), &length, sizeof length);
  return a;
}

bytes link_body(int index, unsigned flags, unsigned char family = AF_UNSPEC)
{
  struct ifinfomsg body;
  memset(&body, 0, sizeof body);
  body.ifi_family = family;
  body.ifi_index = index;
  body.ifi_flags = flags;
  bytes out;
  append(out, &body, sizeof body);
  return out;
}

// One message: header, payload, then padding to 4. The header's length is
// the real one unless length says otherwise.
bytes message(unsigned short type, bytes const &payload, std::optional<uint32_t> length = {})
{
  struct nlmsghdr header;
  memset(&header, 0, sizeof header);
  header.nlmsg_len = length ? *length : static_cast<uint32_t>(NLMSG_HDRLEN + payload.size());
  header.nlmsg_type = type;
  bytes out;
  append(out, &header, sizeof header);
  out.insert(out.end(), payload.begin(), payload.end());
  pad_to_4(out);
  return out;
}

// A link message; attributes are laid out one after another, each padded.
bytes link(unsigned short type, int index, unsigned flags,
           std::vector<bytes> const &attributes = {}, unsigned char family = AF_UNSPEC)
{
  bytes payload = link_body(index, flags, family);
  for (bytes const &a : attributes) {
    payload.insert(payload.end(), a.begin(), a.end());
    if (&a != &attributes.back()) pad_to_4(payload);
  }
  return message(type, payload);
}

bytes join(std::vector<bytes> const &parts)
{
  bytes out;
  for (bytes const &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bytes cut(bytes b, size_t size)
{
  b.resize(size);
  return b;
}

constexpr unsigned untouched = 0x100;  // no update writes this
constexpr unsigned up = IFF_UP, running = IFF_RUNNING;
constexpr unsigned lower_up = 0x10000;  // IFF_LOWER_UP, which net/if.h leaves out
// The indices that fake_index_name gives the interfaces, and one it does not
// know.
constexpr int lo_index = 1, eth0_index = 2, wlan0_index = 3, veth15_index = 4, gone_index = 99;

// Sorts the records as tarnlight does, in room of their exact count, so that
// the sanitizers catch a write past it.
void sort_records(watched_if *records, size_t count)
{
  std::vector<unsigned> room(count);
  ravel_if_link_sort(records, count, room.data());
}

// A record's state and index.
struct record_state {
  unsigned state;
  int index;
  bool operator==(record_state const &) const = default;
};

void PrintTo(record_state const &r, std::ostream *out)
{
  *out << "{state " << r.state << ", index " << r.index << "}";
}

// The record called name; every test here gives it.
watched_if const &record_named(watched_if const *records, size_t count, char const *name)
{
  for (size_t i = 0; i < count; ++i) {
    if (!strcmp(records[i].name, name)) return records[i];
  }
  throw std::runtime_error(std::string("no record ") + name);
}

// The states of the three records of the walk's table, by interface name.
struct states_after {
  unsigned eth0 = untouched;
  unsigned wlan0 = untouched;
  unsigned veth15 = untouched;  // veth0123456789a, a name of the longest length
  bool operator==(states_after const &) const = default;
};

void PrintTo(states_after const &states, std::ostream *out)
{
  *out << "{eth0 " << states.eth0 << ", wlan0 " << states.wlan0 << ", veth0123456789a "
       << states.veth15 << "}";
}

states_after states_of(watched_if const *records, size_t count)
{
  return {.eth0 = record_named(records, count, "eth0").state,
          .wlan0 = record_named(records, count, "wlan0").state,
          .veth15 = record_named(records, count, "veth0123456789a").state};
}

struct walk_case {
  char const *what;
  bytes datagram;
  ssize_t result;
  states_after after;
  int error = 0;  // errno when result is -1
};

std::vector<walk_case> walk_cases()
{
  bytes const eth0_up = link(RTM_NEWLINK, eth0_index, up | running);
  bytes const wlan0_up = link(RTM_NEWLINK, wlan0_index, up);
  bytes const other_flags =
      link(RTM_NEWLINK, eth0_index, up | IFF_BROADCAST | IFF_MULTICAST | lower_up | IFF_PROMISC);
  bytes const mtu = attribute(IFLA_MTU, std::string("\x00\x05\x00\x00", 4));
  // "noop" and its NUL: rta_len 9, so the next attribute starts at 12.
  bytes const qdisc = attribute(IFLA_QDISC, std::string("noop\0", 5));
  // "wlan0" without its NUL as the last attribute, then junk padding and a
  // further message: reading past the attribute would change the name.
  bytes unterminated =
      message(RTM_NEWLINK, join({link_body(gone_index, up), attribute(IFLA_IFNAME, "wlan0")}));
  for (size_t i = unterminated.size() - 3; i < unterminated.size(); ++i) unterminated[i] = 'x';
  bytes past_message = attribute(IFLA_IFNAME, std::string("eth0\0", 5));
  past_message[0] = 64;  // rta_len runs past the message
  bytes too_small = attribute(IFLA_IFNAME, std::string("eth0\0", 5));
  too_small[0] = 2;  // rta_len below the attribute header
  bytes const error_between = join({eth0_up, message(NLMSG_ERROR, bytes(20)), wlan0_up});
  // What a bridge sends as eth0 joins it and wlan0 leaves it.
  bytes const port_joins =
      link(RTM_NEWLINK, eth0_index, up | running, {name_attribute("eth0")}, AF_BRIDGE);
  bytes const port_leaves =
      link(RTM_DELLINK, wlan0_index, up, {name_attribute("wlan0")}, AF_BRIDGE);
  // Each row: what, then the datagram, the walk's result, the states it
  // leaves (untouched unless named) and, for -1, errno.
  // clang-format off
  std::vector<walk_case> cases = {
      {"new link, no flags",
       link(RTM_NEWLINK, eth0_index, 0),                              1, {.eth0 = 1}},
      {"new link, up",
       link(RTM_NEWLINK, eth0_index, up),                             1, {.eth0 = 3}},
      {"new link, running",
       link(RTM_NEWLINK, eth0_index, running),                        1, {.eth0 = 5}},
      {"new link, up and running",
       link(RTM_NEWLINK, eth0_index, up | running),                   1, {.eth0 = 7}},
      {"other flags are not looked at",
       other_flags,                                                   1, {.eth0 = 3}},
      {"deleted link by index",
       link(RTM_DELLINK, wlan0_index, up | running),                  1, {.wlan0 = 0}},
      {"deleted link whose index is gone, named by attribute",
       link(RTM_DELLINK, gone_index, up, {name_attribute("eth0")}),   1, {.eth0 = 0}},
      {"the attribute wins over what the index names now",
       link(RTM_NEWLINK, eth0_index, up, {name_attribute("wlan0")}),  1, {.wlan0 = 3}},
      {"name attribute after another attribute",
       link(RTM_NEWLINK, gone_index, running,
            {mtu, name_attribute("veth0123456789a")}),                1, {.veth15 = 5}},
      {"name attribute after one whose length is not a multiple of 4",
       link(RTM_NEWLINK, gone_index, up, {qdisc, name_attribute("wlan0")}),
                                                                      1, {.wlan0 = 3}},
      {"name attribute of 16 characters names no record, not a cut-down one",
       link(RTM_NEWLINK, veth15_index, up,
            {name_attribute("veth0123456789ab")}),                    0, {}},
      {"name attribute without NUL ends with the attribute",
       join({unterminated, eth0_up}),                                 2, {.eth0 = 7, .wlan0 = 3}},
      {"last message unpadded at the end of the datagram",
       cut(unterminated, unterminated.size() - 3),                    1, {.wlan0 = 3}},
      {"attribute running past the message: the index names it",
       link(RTM_NEWLINK, wlan0_index, up, {past_message}),            1, {.wlan0 = 3}},
      {"attribute shorter than its header: the index names it",
       link(RTM_NEWLINK, wlan0_index, up, {too_small}),               1, {.wlan0 = 3}},
      {"a bridge's port joining is not about the device",
       port_joins,                                                    0, {}},
      {"a bridge's port leaving is no deletion",
       port_leaves,                                                   0, {}},
      {"a port leaving, named by its index only",
       link(RTM_DELLINK, eth0_index, 0, {}, AF_BRIDGE),               0, {}},
      {"link messages of another family are not about the device",
       join({link(RTM_NEWLINK, veth15_index, up, {}, AF_INET6),
             link(RTM_DELLINK, eth0_index, 0, {}, AF_INET)}),         0, {}},
      {"the device's own messages around a port's still apply",
       join({link(RTM_NEWLINK, wlan0_index, up), port_leaves, port_joins,
             link(RTM_DELLINK, eth0_index, 0)}),                      2, {.eth0 = 0, .wlan0 = 3}},
      {"name attribute of 16 bytes without NUL: ignored, not cut down, not the index's",
       link(RTM_NEWLINK, veth15_index, up,
            {attribute(IFLA_IFNAME, "veth0123456789ab")}),            0, {}},
      {"alternative names follow their interface as its name does",
       link(RTM_NEWLINK, gone_index, up | running,
            {name_attribute("kcx"), alternatives({alternative("wlan0"), alternative("eth0")})}),
                                                                      2, {.eth0 = 7, .wlan0 = 7}},
      {"deleted link with an alternative name",
       link(RTM_DELLINK, gone_index, up,
            {name_attribute("kcx"), alternatives({alternative("veth0123456789a")})}),
                                                                      1, {.veth15 = 0}},
      {"alternative names listed before the name attribute",
       link(RTM_NEWLINK, gone_index, up,
            {alternatives({alternative("wlan0")}), name_attribute("eth0")}),
                                                                      2, {.eth0 = 3, .wlan0 = 3}},
      {"alternative names with a message named by its index",
       link(RTM_NEWLINK, eth0_index, running, {alternatives({alternative("wlan0")})}),
                                                                      2, {.eth0 = 5, .wlan0 = 5}},
      {"a name listed twice, or as primary and alternative, counts once",
       link(RTM_NEWLINK, gone_index, up,
            {name_attribute("eth0"),
             alternatives({alternative("eth0"), alternative("wlan0"), alternative("wlan0")})}),
                                                                      2, {.eth0 = 3, .wlan0 = 3}},
      {"alternative name of 16 characters names no record, the next one does",
       link(RTM_NEWLINK, gone_index, up,
            {name_attribute("kcx"),
             alternatives({alternative("veth0123456789ab"), alternative("wlan0")})}),
                                                                      1, {.wlan0 = 3}},
      {"alternative name of 16 bytes without NUL names no record",
       link(RTM_NEWLINK, gone_index, up,
            {name_attribute("kcx"),
             alternatives({attribute(IFLA_ALT_IFNAME, "veth0123456789ab")})}),
                                                                      0, {}},
      {"alternative name without NUL at the end of its list",
       link(RTM_NEWLINK, gone_index, up,
            {alternatives({attribute(IFLA_ALT_IFNAME, "wlan0")}), mtu, name_attribute("kcx")}),
                                                                      1, {.wlan0 = 3}},
      {"an entry running past its list ends the list",
       link(RTM_NEWLINK, gone_index, up,
            {name_attribute("kcx"),
             alternatives({alternative("eth0"), with_length(alternative("wlan0"), 40)}),
             alternative("veth0123456789a")}),                        1, {.eth0 = 3}},
      {"an entry shorter than its header ends the list",
       link(RTM_NEWLINK, gone_index, up,
            {name_attribute("kcx"),
             alternatives({with_length(alternative("eth0"), 3), alternative("wlan0")})}),
                                                                      0, {}},
      {"a list running past the message: the index names it",
       link(RTM_NEWLINK, wlan0_index, up,
            {with_length(alternatives({alternative("eth0")}), 200)}), 1, {.wlan0 = 3}},
      {"a list too short for an entry header",
       link(RTM_NEWLINK, gone_index, up,
            {name_attribute("eth0"), attribute(IFLA_PROP_LIST, "wl")}),
                                                                      1, {.eth0 = 3}},
      {"entries of other types in the list are passed over",
       link(RTM_NEWLINK, gone_index, up,
            {name_attribute("kcx"),
             alternatives({name_attribute("eth0"), mtu, alternative("wlan0")})}),
                                                                      1, {.wlan0 = 3}},
      {"an alternative name outside a list is none",
       link(RTM_NEWLINK, gone_index, up, {name_attribute("kcx"), alternative("eth0")}),
                                                                      0, {}},
      {"two name attributes: the first names the interface",
       link(RTM_NEWLINK, gone_index, up, {name_attribute("eth0"), name_attribute("wlan0")}),
                                                                      1, {.eth0 = 3}},
      {"two lists before the name attribute: only the first list's names count",
       link(RTM_NEWLINK, gone_index, up,
            {alternatives({alternative("eth0")}), alternatives({alternative("wlan0")}),
             name_attribute("kcx")}),                                 1, {.eth0 = 3}},
      {"only the first list counts",
       link(RTM_NEWLINK, gone_index, up,
            {name_attribute("kcx"), alternatives({alternative("eth0")}),
             alternatives({alternative("wlan0")})}),                  1, {.eth0 = 3}},
      {"a bridge's port message lists no names that count",
       link(RTM_DELLINK, gone_index, 0,
            {name_attribute("kcx"), alternatives({alternative("eth0")})}, AF_BRIDGE),
                                                                      0, {}},
      {"unknown types are skipped",
       join({link(RTM_NEWADDR, eth0_index, up), message(0x7fff, {}),
             wlan0_up}),                                              1, {.wlan0 = 3}},
      {"done ends the walk",
       join({eth0_up, message(NLMSG_DONE, {}), wlan0_up}),            1, {.eth0 = 7}},
      {"error fails the datagram, earlier updates stand",
       error_between,                                                -1, {.eth0 = 7}, EPROTO},
      {"error too short for its body still fails",
       message(NLMSG_ERROR, {}),                                     -1, {}, EPROTO},
      {"header length below 16 at the start",
       message(RTM_NEWLINK, link_body(eth0_index, up), 15),           0, {}},
      {"header length below 16 ends the walk",
       join({eth0_up, message(RTM_NEWLINK, link_body(wlan0_index, up), 12)}),
                                                                      1, {.eth0 = 7}},
      {"header length 0 ends the walk",
       join({eth0_up, message(RTM_NEWLINK, {}, 0), wlan0_up}),        1, {.eth0 = 7}},
      {"header length past the end ends the walk",
       join({eth0_up, message(RTM_NEWLINK, link_body(wlan0_index, up), 200)}),
                                                                      1, {.eth0 = 7}},
      {"datagram shorter than a header",
       cut(eth0_up, 15),                                              0, {}},
      {"empty datagram",
       {},                                                            0, {}},
      {"link body too short: skipped, the next message applies",
       join({message(RTM_NEWLINK, cut(link_body(eth0_index, up), 4)), wlan0_up}),
                                                                      1, {.wlan0 = 3}},
      {"link body too short at the end of the datagram",
       message(RTM_DELLINK, cut(link_body(eth0_index, 0), 12)),       0, {}},
      {"trailing bytes after the last message",
       join({eth0_up, bytes(12, 0xff)}),                              1, {.eth0 = 7}},
      {"two messages for one interface: the later wins, both count",
       join({eth0_up, link(RTM_NEWLINK, eth0_index, 0)}),             2, {.eth0 = 1}},
      {"created and deleted in one datagram",
       join({link(RTM_NEWLINK, veth15_index, up),
             link(RTM_DELLINK, veth15_index, 0)}),                    2, {.veth15 = 0}},
      {"an interface no record names",
       link(RTM_NEWLINK, lo_index, up | running),                     0, {}},
      {"an index that names nothing",
       link(RTM_NEWLINK, gone_index, up | running),                   0, {}},
      {"a name that only starts like a record's",
       link(RTM_NEWLINK, gone_index, up, {name_attribute("eth")}),    0, {}},
      {"a name that a record's name only starts like",
       link(RTM_NEWLINK, gone_index, up, {name_attribute("eth00")}),  0, {}},
  };
  // clang-format on
  // A header length from 1 to 15 ends the walk even where a walk that
  // stepped over it would land on a valid message.
  for (uint32_t length = 1; length < NLMSG_HDRLEN; ++length) {
    cases.push_back({"header length below 16, then a valid message",
                     join({message(RTM_NEWLINK, {}, length), eth0_up}),
                     0,
                     {}});
  }
  return cases;
}

// Each case runs on a copy at an aligned address and on one at an odd
// address: the walk copies every field out, so alignment changes nothing.
TEST(LinkWalk, AppliesEachDatagram)
{
  for (walk_case const &c : walk_cases()) {
    for (size_t offset : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.what << ", at offset " << offset);
      // Sorted by name, as the walk requires.
      watched_if records[] = {
          {"eth0", untouched}, {"veth0123456789a", untouched}, {"wlan0", untouched}};
      sort_records(records, 3);
      // The copy ends where its allocation does, so that the sanitizers
      // catch any read past it.
      auto *allocation = new unsigned char[offset + c.datagram.size()];
      unsigned char *datagram = allocation + offset;
      if (!c.datagram.empty()) memcpy(datagram, c.datagram.data(), c.datagram.size());
      errno = 0;
      ssize_t result = ravel_if_link_walk(datagram, c.datagram.size(), records, 3, fake_index_name,
                                          nullptr, nullptr);
      int error = errno;
      delete[] allocation;
      EXPECT_EQ(result, c.result);
      if (c.result == -1) { EXPECT_EQ(error, c.error); }
      EXPECT_EQ(states_of(records, 3), c.after);
    }
  }
}

TEST(LinkWalk, UpdatesEveryRecordOfANameGivenTwice)
{
  watched_if records[] = {{"eth0", 0}, {"wlan0", 0}, {"eth0", 0}};
  sort_records(records, 3);
  bytes datagram = link(RTM_NEWLINK, eth0_index, up | running);
  EXPECT_EQ(ravel_if_link_walk(datagram.data(), datagram.size(), records, 3, fake_index_name,
                               nullptr, nullptr),
            2);
  for (watched_if const &record : records) {
    EXPECT_EQ(record.state, strcmp(record.name, "eth0") ? 0u : 7u) << record.name;
  }

  datagram = link(RTM_DELLINK, gone_index, 0, {name_attribute("eth0")});
  EXPECT_EQ(ravel_if_link_walk(datagram.data(), datagram.size(), records, 3, fake_index_name,
                               nullptr, nullptr),
            2);
  for (watched_if const &record : records) EXPECT_EQ(record.state, 0u) << record.name;
}

// Among many records sorted by name, each message finds exactly the records
// of its name: none of its neighbours, and every copy.
TEST(LinkWalk, FindsItsRecordsAmongManySortedOnes)
{
  std::vector<watched_if> records;
  for (int i = 999; i >= 0; --i) {
    watched_if record = {};
    snprintf(record.name, sizeof record.name, "kc%d", i);
    records.push_back(record);
    if (i % 100 == 7) records.push_back(record);  // a few names given twice
  }
  sort_records(records.data(), records.size());
  for (size_t i = 1; i < records.size(); ++i) {
    EXPECT_LE(strcmp(records[i - 1].name, records[i].name), 0);
  }
  for (int i : {0, 1, 10, 107, 500, 707, 999}) {
    std::string name = "kc" + std::to_string(i);
    bytes datagram = link(RTM_NEWLINK, 1000 + i, up, {name_attribute(name)});
    size_t copies = (i % 100 == 7) ? 2 : 1;
    EXPECT_EQ(ravel_if_link_walk(datagram.data(), datagram.size(), records.data(), records.size(),
                                 fake_index_name, nullptr, nullptr),
              static_cast<ssize_t>(copies))
        << name;
  }
  size_t set = 0;
  for (watched_if const &record : records) set += (record.state != 0);
  EXPECT_EQ(set, 9u);  // 7 names, two of them held twice
}

// Each record keeps the index it last saw under its name; a message for that
// index under another name means the interface was renamed, and the record's
// name is gone until an interface takes it again.
TEST(LinkWalk, ARenamedInterfaceIsGoneUnderItsOldName)
{
  struct record_after {
    unsigned state;
    int index;
    bool operator==(record_after const &) const = default;
  };
  struct renamed_after {
    record_after eth0;
    record_after wlan0;
    bool operator==(renamed_after const &) const = default;
  };
  struct rename_case {
    char const *what;
    bytes datagram;
    ssize_t result;
    renamed_after after;
  };
  bytes const eth0_renamed = link(RTM_NEWLINK, eth0_index, up | running, {name_attribute("eth9")});
  bytes const swapped_through_a_third =
      join({eth0_renamed, link(RTM_NEWLINK, wlan0_index, running, {name_attribute("eth0")}),
            link(RTM_NEWLINK, eth0_index, up, {name_attribute("wlan0")})});
  // Each row: what, the datagram, then the walk's result and the state and
  // index that each record is left with.
  // clang-format off
  rename_case const cases[] = {
      {"renamed",
       eth0_renamed,
       1, {.eth0 = {0, 0},           .wlan0 = {3, wlan0_index}}},
      {"renamed, then deleted under its new name",
       link(RTM_DELLINK, eth0_index, 0, {name_attribute("eth9")}),
       1, {.eth0 = {0, 0},           .wlan0 = {3, wlan0_index}}},
      {"renamed to another watched name",
       link(RTM_NEWLINK, eth0_index, up | running, {name_attribute("wlan0")}),
       2, {.eth0 = {0, 0},           .wlan0 = {7, eth0_index}}},
      {"a message under its own name keeps it",
       link(RTM_NEWLINK, eth0_index, up, {name_attribute("eth0")}),
       1, {.eth0 = {3, eth0_index},  .wlan0 = {3, wlan0_index}}},
      {"named by its index, which resolves to the same name",
       link(RTM_NEWLINK, eth0_index, 0),
       1, {.eth0 = {1, eth0_index},  .wlan0 = {3, wlan0_index}}},
      {"renamed, then another interface takes the name",
       join({eth0_renamed, link(RTM_NEWLINK, 42, up, {name_attribute("eth0")})}),
       2, {.eth0 = {3, 42},          .wlan0 = {3, wlan0_index}}},
      {"the two names swapped through a third",
       swapped_through_a_third,
       4, {.eth0 = {5, wlan0_index}, .wlan0 = {3, eth0_index}}},
      {"a bridge's port message under another name renames nothing",
       join({link(RTM_NEWLINK, eth0_index, up, {name_attribute("eth9")}, AF_BRIDGE),
             link(RTM_DELLINK, wlan0_index, 0, {name_attribute("kcbr")}, AF_BRIDGE)}),
       0, {.eth0 = {7, eth0_index},  .wlan0 = {3, wlan0_index}}},
      {"a name attribute of 16 bytes without NUL renames nothing",
       link(RTM_NEWLINK, eth0_index, up, {attribute(IFLA_IFNAME, "eth0123456789abc")}),
       0, {.eth0 = {7, eth0_index},  .wlan0 = {3, wlan0_index}}},
      {"the primary name renamed, the record's alternative name kept",
       link(RTM_NEWLINK, eth0_index, up,
            {name_attribute("kcr"), alternatives({alternative("kcs"), alternative("eth0")})}),
       1, {.eth0 = {3, eth0_index},  .wlan0 = {3, wlan0_index}}},
      {"the record's alternative name removed",
       link(RTM_NEWLINK, eth0_index, up,
            {name_attribute("kcr"), alternatives({alternative("kcs")})}),
       1, {.eth0 = {0, 0},           .wlan0 = {3, wlan0_index}}},
      {"the record's alternative name removed, no list left",
       link(RTM_NEWLINK, wlan0_index, up, {name_attribute("kcr")}),
       1, {.eth0 = {7, eth0_index},  .wlan0 = {0, 0}}},
      {"the record's alternative name moved to another interface",
       link(RTM_NEWLINK, 42, running, {name_attribute("kcq"), alternatives({alternative("eth0")})}),
       1, {.eth0 = {5, 42},          .wlan0 = {3, wlan0_index}}},
      {"a primary name becomes another record's alternative name",
       link(RTM_NEWLINK, eth0_index, up | running,
            {name_attribute("eth0"), alternatives({alternative("wlan0")})}),
       2, {.eth0 = {7, eth0_index},  .wlan0 = {7, eth0_index}}},
      {"deleted under its primary name, the alternative name with it",
       link(RTM_DELLINK, wlan0_index, 0, {name_attribute("kcw"), alternatives({alternative("wlan0")})}),
       1, {.eth0 = {7, eth0_index},  .wlan0 = {0, 0}}},
      {"index 0 is no interface's",
       link(RTM_NEWLINK, 0, up, {name_attribute("eth9")}),
       0, {.eth0 = {7, eth0_index},  .wlan0 = {3, wlan0_index}}},
  };
  // clang-format on
  for (rename_case const &c : cases) {
    SCOPED_TRACE(c.what);
    watched_if records[] = {
        {"eth0", 7, eth0_index}, {"veth0123456789a", untouched, 0}, {"wlan0", 3, wlan0_index}};
    sort_records(records, 3);
    EXPECT_EQ(ravel_if_link_walk(c.datagram.data(), c.datagram.size(), records, 3, fake_index_name,
                                 nullptr, nullptr),
              c.result);
    watched_if const &eth0 = record_named(records, 3, "eth0");
    watched_if const &wlan0 = record_named(records, 3, "wlan0");
    renamed_after after = {.eth0 = {eth0.state, eth0.index}, .wlan0 = {wlan0.state, wlan0.index}};
    EXPECT_EQ(after, c.after);
    // No index of its own to lose.
    EXPECT_EQ(record_named(records, 3, "veth0123456789a").state, untouched);
  }
}

// The sort leaves the records in name order, and by_index listing every
// record once by increasing index, whatever cycles the permutation between
// the two orders has. Records of one index may come in either order, so the
// listing gives them in name order.
TEST(LinkWalk, TheSortSetsUpBothOrders)
{
  struct named_index {
    char const *name;
    int index;
  };
  struct sort_case {
    char const *what;
    std::vector<named_index> records;  // as the caller fills them
    char const *by_name;               // the names after the sort
    char const *by_index;              // the names as by_index lists them
  };
  // clang-format off
  sort_case const cases[] = {
      {"no records", {}, "", ""},
      {"one record", {{"eth0", 2}}, "eth0", "eth0"},
      {"the two orders alike", {{"a", 1}, {"b", 2}, {"c", 3}}, "a b c", "a b c"},
      {"the index order the name order reversed",
       {{"c", 1}, {"b", 2}, {"a", 3}}, "a b c", "c b a"},
      {"cycles of one, two, three and four places",
       {{"j", 60}, {"i", 90}, {"h", 80}, {"g", 70}, {"f", 30},
        {"e", 50}, {"d", 40}, {"c", 10}, {"b", 20}, {"a", 0}},
       "a b c d e f g h i j", "a c b f d e j g h i"},
      {"one cycle through every place",
       {{"a", 20}, {"b", 30}, {"c", 40}, {"d", 50}, {"e", 60}, {"f", 10}},
       "a b c d e f", "f a b c d e"},
      {"not probed (-1) and absent (0) before any interface, a name held twice",
       {{"eth0", 2}, {"wlan0", 0}, {"lo", 1}, {"eth0", 2}, {"kc", -1}, {"wlan1", 0}},
       "eth0 eth0 kc lo wlan0 wlan1", "kc wlan0 wlan1 lo eth0 eth0"},
      {"the copies of a name at three indices",
       {{"eth0", 5}, {"lo", 4}, {"eth0", 1}, {"eth0", 3}},
       "eth0 eth0 eth0 lo", "eth0 eth0 lo eth0"},
  };
  // clang-format on
  auto join_names = [](std::vector<std::string> const &names) {
    std::string joined;
    for (std::string const &name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
  };
  for (sort_case const &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<watched_if> records;
    for (named_index const &given : c.records) {
      watched_if record = {};
      snprintf(record.name, sizeof record.name, "%s", given.name);
      record.index = given.index;
      records.push_back(record);
    }
    sort_records(records.data(), records.size());
    std::vector<std::string> by_name;
    for (watched_if const &record : records) by_name.emplace_back(record.name);
    EXPECT_EQ(join_names(by_name), c.by_name);
    std::vector<bool> listed(records.size());
    std::vector<std::pair<int, std::string>> listing;
    for (watched_if const &place : records) {
      ASSERT_LT(place.by_index, records.size());
      EXPECT_FALSE(listed[place.by_index]) << "listed twice: " << place.by_index;
      listed[place.by_index] = true;
      listing.emplace_back(records[place.by_index].index, records[place.by_index].name);
    }
    for (size_t k = 1; k < listing.size(); ++k) EXPECT_LE(listing[k - 1].first, listing[k].first);
    std::sort(listing.begin(), listing.end());
    std::vector<std::string> by_index;
    for (auto const &[index, name] : listing) by_index.push_back(name);
    EXPECT_EQ(join_names(by_index), c.by_index);
  }
}

// Among many records, a rename finds exactly the record that held the index,
// however far its index moves in the order that lists them by index.
TEST(LinkWalk, FindsTheRenamedRecordAmongManyByIndex)
{
  std::vector<watched_if> records;
  for (int i = 0; i < 1000; ++i) {
    watched_if record = {};
    snprintf(record.name, sizeof record.name, "kc%d", i);
    record.state = 7;
    record.index = 5000 - 3 * i;  // an order by index unlike the order by name
    records.push_back(record);
  }
  sort_records(records.data(), records.size());
  auto walk = [&records](bytes const &datagram) {
    return ravel_if_link_walk(datagram.data(), datagram.size(), records.data(), records.size(),
                              fake_index_name, nullptr, nullptr);
  };
  auto record = [&records](char const *name) -> watched_if const & {
    return record_named(records.data(), records.size(), name);
  };
  struct step {
    bytes datagram;
    ssize_t result;
  } const steps[] = {
      {link(RTM_NEWLINK, 5000 - 3 * 7, up, {name_attribute("kcX")}), 1},      // kc7 renamed
      {link(RTM_NEWLINK, 5000 - 3 * 500, up, {name_attribute("kc501")}), 2},  // kc500 to kc501
      {link(RTM_NEWLINK, 5000 - 3 * 501, up, {name_attribute("kcY")}), 0},    // nobody's now
      {link(RTM_NEWLINK, 9, up, {name_attribute("kc999")}), 1},               // a new index
      {link(RTM_NEWLINK, 5000 - 3 * 999, up, {name_attribute("kc0")}), 1},    // kc999's old one
      {link(RTM_DELLINK, 5000 - 3 * 500, 0, {name_attribute("kc501")}), 1},   // then deleted
      {link(RTM_NEWLINK, 5000 - 3 * 500, up, {name_attribute("kc500")}), 1},  // index reused
  };
  for (step const &s : steps) EXPECT_EQ(walk(s.datagram), s.result);
  EXPECT_EQ(record("kc7").state, 0u);
  EXPECT_EQ(record("kc7").index, 0);
  EXPECT_EQ(record("kc501").state, 0u);
  EXPECT_EQ(record("kc999").index, 9);
  EXPECT_EQ(record("kc0").index, 5000 - 3 * 999);
  EXPECT_EQ(record("kc500").state, 3u);
  EXPECT_EQ(record("kc500").index, 5000 - 3 * 500);
  size_t down = 0;
  for (watched_if const &r : records) down += (r.state != 7);
  EXPECT_EQ(down, 5u);  // kc7, kc500, kc501, kc999 and kc0 changed; no other
  for (size_t k = 1; k < records.size(); ++k) {
    EXPECT_LE(records[records[k - 1].by_index].index, records[records[k].by_index].index);
  }
}

// What the kernel says now, for the probe that the walk asks again, and the
// names it was asked about, in order.
struct probe_stand_in {
  std::vector<std::pair<std::string, record_state>> now;
  std::string asked;
  int error = 0;  // not 0: every probe fails with this errno
};

int stand_in_probe(void *context, char const *name, int *index)
{
  auto *stand_in = static_cast<probe_stand_in *>(context);
  stand_in->asked += stand_in->asked.empty() ? name : std::string(" ") + name;
  *index = 0;
  if (stand_in->error) {
    errno = stand_in->error;
    return -1;
  }
  for (auto const &[known, state] : stand_in->now) {
    if (known == name) {
      *index = state.index;
      return static_cast<int>(state.state);
    }
  }
  return 0;
}

// Until the queue was read empty after the last probe, a message may be
// older than a record's probe, and only the kernel's answer now says which
// interface a name belongs to: a message that would give a record another
// index than it holds (0 for none) makes the walk probe the name again
// instead, once per name, and the records keep that answer, index included.
// Any other message is applied.
TEST(LinkWalk, AMessageThatMayBeOlderThanAProbeMovesNoName)
{
  struct older_case {
    char const *what;
    bytes datagram;
    ssize_t result;
    char const *asked;  // the names probed, in order
    record_state eth0, veth15, wlan0;
  };
  // clang-format off
  older_case const cases[] = {
      {"a change under the index that the records hold needs no probe",
       link(RTM_NEWLINK, eth0_index, up, {name_attribute("eth0")}),
       2, "",                    {3, eth0_index}, {0, 0},   {3, wlan0_index}},
      {"a name listed for another index than its records hold",
       link(RTM_NEWLINK, gone_index, up, {name_attribute("eth0")}),
       2, "eth0",                {7, eth0_index}, {0, 0},   {3, wlan0_index}},
      {"a name listed that its record holds as absent takes the probe's index",
       join({link(RTM_NEWLINK, 42, 0, {name_attribute("veth0123456789a")}),
             link(RTM_NEWLINK, 42, up | running, {name_attribute("veth0123456789a")})}),
       2, "veth0123456789a",     {7, eth0_index}, {7, 42},  {3, wlan0_index}},
      {"deleted, then listed again, while the kernel says it is gone",
       join({link(RTM_DELLINK, wlan0_index, 0, {name_attribute("wlan0")}),
             link(RTM_NEWLINK, wlan0_index, up, {name_attribute("wlan0")})}),
       2, "wlan0 wlan0",         {7, eth0_index}, {0, 0},   {0, 0}},
      {"the records' interface renamed away: one probe for a name held twice",
       link(RTM_NEWLINK, eth0_index, up, {name_attribute("eth9")}),
       2, "eth0",                {7, eth0_index}, {0, 0},   {3, wlan0_index}},
      {"the records' alternative name not listed",
       link(RTM_NEWLINK, wlan0_index, up,
            {name_attribute("kcw"), alternatives({alternative("kcx")})}),
       1, "wlan0",               {7, eth0_index}, {0, 0},   {0, 0}},
      {"renamed to another watched name: both names probed",
       link(RTM_NEWLINK, eth0_index, up, {name_attribute("wlan0")}),
       3, "eth0 wlan0",          {7, eth0_index}, {0, 0},   {0, 0}},
      {"deleted under another index",
       link(RTM_DELLINK, gone_index, 0, {name_attribute("eth0")}),
       2, "eth0",                {7, eth0_index}, {0, 0},   {3, wlan0_index}},
      {"deleted while held as absent needs no probe",
       link(RTM_DELLINK, gone_index, 0, {name_attribute("veth0123456789a")}),
       1, "",                    {7, eth0_index}, {0, 0},   {3, wlan0_index}},
      {"each name probed once, however often the message lists it",
       link(RTM_NEWLINK, gone_index, up,
            {name_attribute("eth0"),
             alternatives({alternative("eth0"), alternative("wlan0"), alternative("wlan0")})}),
       3, "eth0 wlan0",          {7, eth0_index}, {0, 0},   {0, 0}},
      {"an interface no record names",
       link(RTM_NEWLINK, lo_index, up, {name_attribute("lo")}),
       0, "",                    {7, eth0_index}, {0, 0},   {3, wlan0_index}},
  };
  // clang-format on
  for (older_case const &c : cases) {
    SCOPED_TRACE(c.what);
    watched_if records[] = {{"eth0", 7, eth0_index},
                            {"eth0", 7, eth0_index},
                            {"veth0123456789a", 0, 0},
                            {"wlan0", 3, wlan0_index}};
    sort_records(records, 4);
    // The kernel now: eth0 as the records hold it, wlan0 gone, and
    // veth0123456789a at index 42.
    probe_stand_in stand_in = {{{"eth0", {7, eth0_index}}, {"veth0123456789a", {5, 42}}}, "", 0};
    ravel_if_link_reprobe const reprobe = {stand_in_probe, &stand_in};
    EXPECT_EQ(ravel_if_link_walk(c.datagram.data(), c.datagram.size(), records, 4, fake_index_name,
                                 &reprobe, nullptr),
              c.result);
    EXPECT_EQ(stand_in.asked, c.asked);
    for (watched_if const &record : records) {
      record_state const &expected = !strcmp(record.name, "eth0")    ? c.eth0
                                     : !strcmp(record.name, "wlan0") ? c.wlan0
                                                                     : c.veth15;
      EXPECT_EQ((record_state{record.state, record.index}), expected) << record.name;
      EXPECT_FALSE(record.reprobe_due) << record.name;
    }
    for (size_t k = 1; k < 4; ++k) {
      EXPECT_LE(records[records[k - 1].by_index].index, records[records[k].by_index].index);
    }
  }
}

// A probe that fails fails the walk with its errno; a later probe of all
// names probes each name once and sets every record of it.
TEST(LinkWalk, ProbesAgainFailOrSetEveryRecordOfAName)
{
  watched_if records[] = {
      {"eth0", 7, eth0_index}, {"wlan0", 3, wlan0_index}, {"eth0", 7, eth0_index}};
  sort_records(records, 3);
  probe_stand_in failing = {{}, "", EIO};
  ravel_if_link_reprobe const fails = {stand_in_probe, &failing};
  bytes datagram = link(RTM_NEWLINK, gone_index, up, {name_attribute("wlan0")});
  errno = 0;
  EXPECT_EQ(ravel_if_link_walk(datagram.data(), datagram.size(), records, 3, fake_index_name,
                               &fails, nullptr),
            -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(record_named(records, 3, "wlan0").state, 3u);

  probe_stand_in stand_in = {{{"wlan0", {5, 42}}}, "", 0};
  ravel_if_link_reprobe const reprobe = {stand_in_probe, &stand_in};
  EXPECT_EQ(ravel_if_link_reprobe_all(records, 3, &reprobe, nullptr), 3);
  EXPECT_EQ(stand_in.asked, "eth0 wlan0");
  for (watched_if const &record : records) {
    EXPECT_EQ((record_state{record.state, record.index}),
              (!strcmp(record.name, "wlan0") ? record_state{5, 42} : record_state{0, 0}))
        << record.name;
  }
  failing.asked.clear();
  errno = 0;
  EXPECT_EQ(ravel_if_link_reprobe_all(records, 3, &fails, nullptr), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(failing.asked, "eth0");
}

// Copies of a name probed at different times can disagree: only such a name
// is probed again, once, and all its records take the answer.
TEST(LinkWalk, ProbesAgainTheNamesWhoseCopiesDiffer)
{
  // wlan0's copies differ in state and index, lo's in state only, and alt0's
  // in index only (an alternative name moved between two down interfaces);
  // eth0's agree.
  watched_if records[] = {{"eth0", 7, eth0_index},
                          {"wlan0", 0, 0},
                          {"eth0", 7, eth0_index},
                          {"wlan0", 1, wlan0_index},
                          {"lo", 1, 1},
                          {"lo", 3, 1},
                          {"alt0", 1, 5},
                          {"alt0", 1, 6}};
  sort_records(records, 8);
  probe_stand_in stand_in = {{{"wlan0", {3, 42}}, {"lo", {7, 1}}, {"alt0", {1, 6}}}, "", 0};
  ravel_if_link_reprobe const reprobe = {stand_in_probe, &stand_in};
  EXPECT_EQ(ravel_if_link_reprobe_differing(records, 8, &reprobe, nullptr), 6);
  EXPECT_EQ(stand_in.asked, "alt0 lo wlan0");
  for (watched_if const &record : records) {
    record_state expected = !strcmp(record.name, "wlan0")  ? record_state{3, 42}
                            : !strcmp(record.name, "lo")   ? record_state{7, 1}
                            : !strcmp(record.name, "alt0") ? record_state{1, 6}
                                                           : record_state{7, eth0_index};
    EXPECT_EQ((record_state{record.state, record.index}), expected) << record.name;
  }
  stand_in.asked.clear();
  EXPECT_EQ(ravel_if_link_reprobe_differing(records, 8, &reprobe, nullptr), 0);
  EXPECT_EQ(stand_in.asked, "");
}

TEST(LinkWalk, NoRecordsNoUpdates)
{
  bytes datagram = link(RTM_NEWLINK, eth0_index, up);
  EXPECT_EQ(ravel_if_link_walk(datagram.data(), datagram.size(), nullptr, 0, fake_index_name,
                               nullptr, nullptr),
            0);
}

}  // namespace
