// The condition that tarnlight waits for, over the watched records: every
// record, or with -o any one, has all the link state bits of a mask (up
// mode) or none of them (down mode); and, when it times out, the names that
// did not meet it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "if_link_walk.hpp"

// What tarnlight waits for, as its command line gives it: a record meets it
// when it has every bit of the mask (up mode) or none of them (down mode),
// and it holds once every name meets it or, with any_one, once one of them
// does.
struct tarnlight_condition {
  uint32_t mask = 0;
  bool down = false;
  bool any_one = false;  // -o
};

// Where one test of the condition ended, for the next test and for the
// caller.
struct condition_cursor {
  // Every name: the record where the next test starts, the one that failed
  // last (0 before the first test).
  size_t unmet = 0;
  // Any one name: once the condition holds, the position in names of the
  // first that meets it.
  size_t met = 0;
};

// Whether the condition holds over the records (sorted by name, as
// ravel_if_link_sort leaves them), made from the count names, which keep the
// command-line order. A mask of 0 holds over any record, and an empty list
// holds for every name and never for any one.
// - Every name: the test starts at record cursor->unmet and goes round the
//   list from there; when a record fails, cursor->unmet becomes its position
//   and the test ends, otherwise it is kept.
// - Any one name: the copies of a name hold one state, as the walk keeps
//   them, so its first record answers for it. When one meets the condition,
//   cursor->met becomes the position in names of the first name that does.
bool condition_holds(watched_if const *records, char const *const *names, size_t count,
                     tarnlight_condition const *condition, condition_cursor *cursor);

// One entry of the room that condition_list_unmet works in.
struct condition_unmet_entry {
  size_t record;  // the first record of a name that fails the condition
  bool listed;    // reported already
};

// Called by condition_list_unmet for each name it lists, with the record
// that gives the name and its state.
using condition_unmet_report = void (*)(watched_if const *record, void *context);

// Reports each name that fails the condition, once however often it was
// given, in the order in which names first gives it, with the state of its
// first record that fails; a name that no probe reached fails, unless a
// record of it was probed. records are sorted by name (strcmp order, as
// ravel_if_link_sort leaves them) and were made from the count names, which
// keep the command-line order; room has count entries. It costs one pass
// over the records and one over the names, each name looked up among the
// failing ones alone.
void condition_list_unmet(watched_if const *records, char const *const *names, size_t count,
                          tarnlight_condition const *condition, condition_unmet_entry *room,
                          condition_unmet_report report, void *context);

// The state, as the time-out's listing words it: "does not exist", or
// "exists" followed by up or down and running or not running.
char const *condition_state_words(unsigned state);

// The index of a record whose name no probe reached before a time-out: its
// state is not known, so it meets no condition.
inline constexpr int condition_not_probed = -1;

// What the time-out's listing says of a record: its state's words, or "not
// probed before the time-out".
char const *condition_record_words(watched_if const *record);

// The room that condition_address_words needs, its NUL included.
inline constexpr size_t condition_address_words_max = 192;

// What the time-out's listing adds, after condition_record_words, for the
// address bits of the mask, in the order 8, 16, 32: whether the record has
// an address of each (", IPv4 address", ", no global IPv6 address"), with
// the IPv6 addresses of that bit that do not count yet ("(1 tentative)"); or
// once for a family among families_not_probed (ADDR_FAMILY_IPV4,
// ADDR_FAMILY_IPV6 of if_addr.hpp), ", IPv6 addresses not probed". An empty
// text for a mask without address bits and for a record of no interface or
// not probed.
void condition_address_words(watched_if const *record, tarnlight_condition const *condition,
                             unsigned families_not_probed, char *words);
