// The wait condition over plain records: which lists hold in up and down
// mode, and where the next test starts after one fails.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "condition.hpp"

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
    size_t unmet = c.unmet_before;
    EXPECT_EQ(condition_holds(records.data(), records.size(), c.mask, c.down, &unmet), c.holds);
    EXPECT_EQ(unmet, c.unmet_after);
  }
}

// One list through a wait: each step sets one record's state, as an event
// would, then tests the condition with the start that the last test left.
// A record met before the start that becomes unmet again is still seen.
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
  size_t unmet = 0;
  for (step const &s : steps) {
    SCOPED_TRACE(testing::Message() << "record " << s.position << " to " << s.state);
    records[s.position].state = s.state;
    EXPECT_EQ(condition_holds(records.data(), records.size(), 3, up, &unmet), s.holds);
    EXPECT_EQ(unmet, s.unmet);
  }
}

}  // namespace
