// The wait condition over plain records: which lists hold in up and down
// mode, for every name and for any one, where the next test starts after one
// fails, which name -o gives, and which names a time-out lists, in which
// order, with which words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "condition.hpp"
#include "if_addr.hpp"
#include "if_link_walk.hpp"

namespace
{

constexpr bool up = false, down = true;

std::vector<watched_if> records_in(std::vector<unsigned> const &states)
{
  std::vector<watched_if> records;
  for (unsigned state : states) {
    watched_if record = {};
    record.state = state;
    records.push_back(record);
  }
  return records;
}

struct condition_case {
  char const *what;
  std::vector<unsigned> states;
  uint32_t mask;
  bool down;
  size_t unmet_before;
  bool holds;
  size_t unmet_after;
};

// from: the start of the test (*unmet before it); unmet: *unmet after it.
TEST(Condition, HoldsWhenEveryRecordMeetsIt)
{
  // clang-format off
  condition_case const cases[] = {
      // what                                            states        mask  mode  from  holds unmet
      {"up: every record has every bit",                 {7, 3, 7},    3,    up,   0,    true,  0},
      {"up: bits outside the mask do not count",         {5, 1},       1,    up,   0,    true,  0},
      {"up: a record with some of the bits only",        {7, 1, 7},    3,    up,   0,    false, 1},
      {"up: a missing interface has none",               {1, 0},       1,    up,   0,    false, 1},
      {"up: a bit that no state has",                    {7},          8,    up,   0,    false, 0},
      {"down: no record has any bit",                    {0, 4, 1},    2,    down, 0,    true,  0},
      {"down: a record with one of the bits",            {0, 0, 5},    6,    down, 0,    false, 2},
      {"down: a record with every bit",                  {0, 3},       3,    down, 0,    false, 1},
      {"down: a bit that no state has",                  {7, 7},       8,    down, 0,    true,  0},
      {"mask 0 holds in up mode, whatever the states",   {0, 7, 1},    0,    up,   1,    true,  1},
      {"mask 0 holds in down mode, whatever the states", {7, 0},       0,    down, 0,    true,  0},
      {"empty list, up",                                 {},           7,    up,   0,    true,  0},
      {"empty list, down",                               {},           7,    down, 0,    true,  0},
      {"single record that meets it",                    {3},          3,    up,   0,    true,  0},
      {"single record that does not",                    {1},          3,    up,   0,    false, 0},
      {"starts at the last unmet record, not at 0",      {1, 7, 1, 7}, 3,    up,   2,    false, 2},
      {"the last unmet one is met: on to the next",      {7, 7, 7, 1}, 3,    up,   1,    false, 3},
      {"goes round past the end to an earlier one",      {1, 7, 7, 7}, 3,    up,   2,    false, 0},
      {"holds: the start is kept for the next test",     {7, 7, 7},    3,    up,   2,    true,  2},
  };
  // clang-format on
  for (condition_case const &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<watched_if> records = records_in(c.states);
    std::vector<char const *> names(records.size(), "");
    tarnlight_condition const condition = {.mask = c.mask, .down = c.down};
    condition_cursor cursor = {.unmet = c.unmet_before};
    EXPECT_EQ(condition_holds(records.data(), names.data(), records.size(), &condition, &cursor),
              c.holds);
    EXPECT_EQ(cursor.unmet, c.unmet_after);
  }
}

// One list through a wait: each step sets one record's state, as an event
// would, then tests the condition with the start that the last test left. A
// record met before the start that becomes unmet again is still seen.
TEST(Condition, FollowsAListAsItsRecordsChange)
{
  struct step {
    size_t position;
    unsigned state;
    bool holds;
    size_t unmet;
  };
  // clang-format off
  step const steps[] = {
      // position  state  holds  unmet
      {0,          1,     false, 0},  // the first test, nothing met
      {0,          3,     false, 1},
      {1,          7,     false, 2},
      {2,          3,     true,  2},
      {0,          1,     false, 0},  // unmet again, before the start
      {2,          0,     false, 0},  // a second unmet one after it
      {0,          3,     false, 2},
      {2,          7,     true,  2},
  };
  // clang-format on
  std::vector<watched_if> records = records_in({1, 1, 1});
  std::vector<char const *> names(records.size(), "");
  tarnlight_condition const condition = {.mask = 3, .down = up};
  condition_cursor cursor;
  for (step const &s : steps) {
    SCOPED_TRACE(testing::Message() << "record " << s.position << " to " << s.state);
    records[s.position].state = s.state;
    EXPECT_EQ(condition_holds(records.data(), names.data(), records.size(), &condition, &cursor),
              s.holds);
    EXPECT_EQ(cursor.unmet, s.unmet);
  }
}

// An awaited name and its state, in command-line order.
struct named_state {
  std::string name;
  unsigned state;
};

// The state of a record whose name no probe reached before the time-out.
constexpr unsigned not_probed = ~0u;

// The records made from these names, sorted by name as the walk needs them,
// and the names in command-line order.
struct named_records {
  std::vector<watched_if> records;
  std::vector<char const *> names;
};

named_records records_named(std::vector<named_state> const &given)
{
  named_records made;
  for (named_state const &g : given) {
    watched_if record = {};
    std::strncpy(record.name, g.name.c_str(), sizeof record.name - 1);
    record.state = g.state == not_probed ? 0 : g.state;
    if (g.state == not_probed) record.index = condition_not_probed;
    made.records.push_back(record);
    made.names.push_back(g.name.c_str());
  }
  std::sort(made.records.begin(), made.records.end(), [](watched_if const &a, watched_if const &b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  return made;
}

// The name that -o gives for these names, or "" when the condition does not
// hold.
std::string any_one_met(std::vector<named_state> const &given, uint32_t mask, bool down)
{
  named_records made = records_named(given);
  tarnlight_condition const condition = {.mask = mask, .down = down, .any_one = true};
  condition_cursor cursor;
  if (!condition_holds(made.records.data(), made.names.data(), made.records.size(), &condition,
                       &cursor)) {
    return "";
  }
  return made.names.at(cursor.met);
}

// With -o the condition holds once one name meets it, and the name given is
// the first that does in command-line order, not in the records' sorted
// order.
TEST(Condition, AnyOneHoldsWithTheFirstNameThatMeetsIt)
{
  struct any_one_case {
    char const *what;
    std::vector<named_state> given;
    uint32_t mask;
    bool down;
    std::string met;
  };
  // clang-format off
  any_one_case const cases[] = {
      {"up: both meet it, the first given is named",
       {{"lo", 3}, {"kca", 7}},                  3, up,   "lo"},
      {"up: names that fail before the one that meets it",
       {{"kcc", 1}, {"kcb", 0}, {"kca", 3}},     3, up,   "kca"},
      {"up: the first of two that meet it, after one that fails",
       {{"lo", 1}, {"kcz", 7}, {"kca", 3}},      3, up,   "kcz"},
      {"up: none meets it",
       {{"kcb", 1}, {"kca", 0}},                 3, up,   ""},
      {"up: a bit that no state has",           {{"lo", 7}},             8, up,   ""},
      {"down: a name without the bits",
       {{"lo", 7}, {"kcnone", 0}},               1, down, "kcnone"},
      {"down: every name still has one",
       {{"lo", 3}, {"kca", 1}},                  1, down, ""},
      {"down: a bit that no state has",         {{"lo", 7}},             8, down, "lo"},
      {"mask 0: the first name",
       {{"kcb", 0}, {"kca", 7}},                 0, up,   "kcb"},
      {"mask 0, down: the first name",
       {{"lo", 7}, {"kca", 0}},                  0, down, "lo"},
      {"a name given twice that fails, then one that meets it",
       {{"kca", 0}, {"lo", 3}, {"kca", 0}},      3, up,   "lo"},
      {"a name given twice that meets it, after one that fails",
       {{"lo", 0}, {"kca", 3}, {"lo", 0}, {"kca", 3}}, 3, up, "kca"},
      {"one name",                              {{"lo", 3}},             3, up,   "lo"},
      {"no names",                              {},                      0, up,   ""},
  };
  // clang-format on
  for (any_one_case const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(any_one_met(c.given, c.mask, c.down), c.met);
  }

  // 60,000 copies of a name that fails, before the one that meets it: a
  // search that went over every copy for every name would take minutes.
  std::vector<named_state> many(60000, named_state{"kcsame", 1});
  many.push_back({"lo", 3});
  EXPECT_EQ(any_one_met(many, 3, up), "lo");
}

// What condition_list_unmet reports for these names, as "name: words".
std::vector<std::string> unmet_listed(std::vector<named_state> const &given, uint32_t mask,
                                      bool down)
{
  named_records made = records_named(given);
  std::vector<watched_if> const &records = made.records;
  std::vector<char const *> const &names = made.names;
  std::vector<condition_unmet_entry> room(records.size());
  std::vector<std::string> listed;
  tarnlight_condition const condition = {.mask = mask, .down = down};
  condition_list_unmet(
      records.data(), names.data(), records.size(), &condition, room.data(),
      [](watched_if const *record, void *context) {
        static_cast<std::vector<std::string> *>(context)->push_back(
            std::string(record->name) + ": " + condition_record_words(record));
      },
      &listed);
  return listed;
}

// Every name that fails is listed once, in the order in which the command
// line first gives it, with the state of a record that fails; names that
// meet the condition are not.
TEST(Condition, TimeOutListsTheUnmetNamesInCommandLineOrder)
{
  struct listing_case {
    char const *what;
    std::vector<named_state> given;
    uint32_t mask;
    bool down;
    std::vector<std::string> listed;
  };
  std::string const absent = ": does not exist";
  std::string const exists = ": exists, down, not running";
  std::string const unprobed = ": not probed before the time-out";
  // clang-format off
  listing_case const cases[] = {
      {"up: one of three lacks a bit",
       {{"eth1", 1}, {"eth0", 7}, {"lo", 3}}, 3, up,
       {"eth1" + exists}},
      {"command-line order, not the records' sorted order",
       {{"kcc", 0}, {"kca", 1}, {"kcb", 0}}, 3, up,
       {"kcc" + absent, "kca" + exists, "kcb" + absent}},
      {"a name given twice is listed once, at its first place",
       {{"kcb", 0}, {"kca", 0}, {"kcb", 0}, {"kca", 0}}, 1, up,
       {"kcb" + absent, "kca" + absent}},
      {"a name given twice in a row is listed once",
       {{"kcb", 0}, {"kcb", 0}, {"lo", 7}, {"kca", 0}}, 1, up,
       {"kcb" + absent, "kca" + absent}},
      {"a copy that fails is listed with its own state",
       {{"kca", 3}, {"lo", 3}, {"kca", 1}}, 3, up,
       {"kca" + exists}},
      {"met names given many times between unmet ones",
       {{"lo", 7}, {"kca", 0}, {"lo", 7}, {"lo", 7}, {"kcb", 0}, {"lo", 7}}, 1, up,
       {"kca" + absent, "kcb" + absent}},
      {"up: a bit that no state has lists every name",
       {{"lo", 7}, {"eth0", 3}}, 8, up,
       {"lo: exists, up, running", "eth0: exists, up, not running"}},
      {"down: a name with a bit of the mask",
       {{"eth0", 0}, {"eth1", 5}, {"eth2", 3}, {"eth3", 1}}, 6, down,
       {"eth1: exists, down, running", "eth2: exists, up, not running"}},
      {"down: an interface that exists, for mask 1",
       {{"kca", 0}, {"kcb", 1}, {"kca", 0}}, 1, down,
       {"kcb" + exists}},
      {"names the probes did not reach are listed as such",
       {{"lo", 7}, {"kcb", 0}, {"kca", not_probed}, {"kcc", not_probed}}, 1, up,
       {"kcb" + absent, "kca" + unprobed, "kcc" + unprobed}},
      {"down: a name not reached has no state that meets it",
       {{"kca", 0}, {"kcb", not_probed}, {"kcb", not_probed}}, 1, down,
       {"kcb" + unprobed}},
      {"a name probed once is not listed for a copy not reached",
       {{"lo", 7}, {"kca", 3}, {"lo", not_probed}, {"kca", not_probed}}, 3, up,
       {}},
      {"every name meets it: nothing",  {{"lo", 7}, {"eth0", 7}}, 3,    up,   {}},
      {"mask 0: nothing",               {{"lo", 0}},              0,    down, {}},
      {"no names: nothing",             {},                       3,    up,   {}},
  };
  // clang-format on
  for (listing_case const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unmet_listed(c.given, c.mask, c.down), c.listed);
  }
}

// Many names: one given 60,000 times is listed once; of 60,000 distinct
// ones, each given twice in a row, in reverse of the sorted order, every
// other one fails and is listed, in that order. A listing that searched the
// names or the records once per name would take seconds here.
TEST(Condition, TimeOutListsManyNamesOnceEach)
{
  std::vector<named_state> one_name(60000, named_state{"kcsame", 1});
  EXPECT_EQ(unmet_listed(one_name, 3, up),
            std::vector<std::string>{"kcsame: exists, down, not running"});

  std::vector<named_state> distinct;
  std::vector<std::string> expected;
  for (int i = 59999; i >= 0; --i) {
    std::string name = "kc" + std::to_string(100000 + i);
    unsigned state = i % 2 ? 7 : 0;
    distinct.insert(distinct.end(), 2, {name, state});
    if (!state) expected.push_back(name + ": does not exist");
  }
  EXPECT_EQ(unmet_listed(distinct, 1, up), expected);
}

// The words of each state that a record can hold.
TEST(Condition, StateWords)
{
  struct words_case {
    unsigned state;
    std::string words;
  } const cases[] = {
      {0, "does not exist"},
      {LINK_EXISTS, "exists, down, not running"},
      {LINK_EXISTS | LINK_UP, "exists, up, not running"},
      {LINK_EXISTS | LINK_RUNNING, "exists, down, running"},
      {LINK_EXISTS | LINK_UP | LINK_RUNNING, "exists, up, running"},
  };
  for (words_case const &c : cases) EXPECT_EQ(condition_state_words(c.state), c.words) << c.state;
  watched_if not_reached = {};
  not_reached.index = condition_not_probed;
  EXPECT_STREQ(condition_record_words(&not_reached), "not probed before the time-out");
}

// The address bits count with the link bits, from the record's address
// fields: in up mode every bit of the mask, in down mode none.
TEST(Condition, AddressBitsCountWithTheLinkBits)
{
  struct address_case {
    unsigned state, addresses;
    uint32_t mask;
    bool down, holds;
  } const cases[] = {
      {LINK_EXISTS, ADDR_IPV4, 9, up, true},
      {LINK_EXISTS, 0, 9, up, false},
      {LINK_EXISTS | LINK_UP, ADDR_IPV4 | ADDR_IPV6_LINK, 11, up, true},
      {LINK_EXISTS, ADDR_IPV6_LINK, 16, up, false},
      {LINK_EXISTS, ADDR_IPV6_GLOBAL | ADDR_IPV6_LINK, 48, up, true},
      {LINK_EXISTS, ADDR_IPV6_LINK, 16, down, true},
      {LINK_EXISTS, ADDR_IPV4, 8, down, false},
      {LINK_EXISTS, ADDR_BITS, 64, up, false},
      {LINK_EXISTS, ADDR_BITS, 64, down, true},
  };
  for (address_case const &c : cases) {
    std::vector<watched_if> records = records_in({c.state});
    records[0].addresses = static_cast<unsigned char>(c.addresses);
    tarnlight_condition condition = {.mask = c.mask, .down = c.down};
    char const *const names[] = {""};
    condition_cursor cursor;
    EXPECT_EQ(condition_holds(records.data(), names, 1, &condition, &cursor), c.holds)
        << c.state << " " << c.addresses << " " << c.mask << (c.down ? " down" : " up");
  }
}

// What a time-out's line adds for each address bit of the mask, in the order
// 8, 16, 32, with the IPv6 addresses that do not count yet, and a family
// whose dump was not read to its end said once.
TEST(Condition, AddressWords)
{
  struct words_case {
    uint32_t mask;
    unsigned state, addresses, tentative[2], duplicate[2];
    unsigned not_probed;
    int index;
    std::string words;
  } const cases[] = {
      {7, LINK_EXISTS, ADDR_BITS, {1, 1}, {1, 1}, 0, 2, ""},
      {9, LINK_EXISTS, 0, {0, 0}, {0, 0}, 0, 2, ", no IPv4 address"},
      {8, LINK_EXISTS, ADDR_IPV4, {0, 0}, {0, 0}, 0, 2, ", IPv4 address"},
      {16, LINK_EXISTS, 0, {1, 0}, {0, 0}, 0, 2, ", no global IPv6 address (1 tentative)"},
      {16, LINK_EXISTS, 0, {0, 0}, {2, 0}, 0, 2, ", no global IPv6 address (2 duplicate)"},
      {16,
       LINK_EXISTS,
       ADDR_IPV6_GLOBAL,
       {3, 0},
       {4294967295U, 0},
       0,
       2,
       ", global IPv6 address (3 tentative, 4294967295 duplicate)"},
      {32, LINK_EXISTS, 0, {1, 0}, {0, 0}, 0, 2, ", no link-local IPv6 address"},
      {32,
       LINK_EXISTS,
       ADDR_IPV6_LINK,
       {0, 1},
       {0, 0},
       0,
       2,
       ", link-local IPv6 address (1 tentative)"},
      {56,
       LINK_EXISTS,
       ADDR_IPV4 | ADDR_IPV6_LINK,
       {1, 0},
       {0, 0},
       0,
       2,
       ", IPv4 address, no global IPv6 address (1 tentative), link-local IPv6 address"},
      {56,
       LINK_EXISTS,
       0,
       {1, 0},
       {0, 0},
       ADDR_FAMILY_IPV6,
       2,
       ", no IPv4 address, IPv6 addresses not probed"},
      {57,
       LINK_EXISTS,
       0,
       {0, 0},
       {0, 0},
       ADDR_FAMILY_IPV4 | ADDR_FAMILY_IPV6,
       2,
       ", IPv4 addresses not probed, IPv6 addresses not probed"},
      {57, 0, 0, {0, 0}, {0, 0}, 0, 0, ""},
      {57, 0, 0, {0, 0}, {0, 0}, 0, condition_not_probed, ""},
  };
  for (words_case const &c : cases) {
    watched_if record = {};
    record.state = c.state;
    record.index = c.index;
    record.addresses = static_cast<unsigned char>(c.addresses);
    memcpy(record.tentative, c.tentative, sizeof record.tentative);
    memcpy(record.duplicate, c.duplicate, sizeof record.duplicate);
    tarnlight_condition condition = {.mask = c.mask, .down = false};
    char words[condition_address_words_max];
    condition_address_words(&record, &condition, c.not_probed, words);
    EXPECT_EQ(words, c.words) << c.mask;
  }
}

}  // namespace
