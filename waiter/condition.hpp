// The condition that tarnlight waits for, over the watched records: every
// record has all the link state bits of a mask (up mode) or none of them
// (down mode); and, when it times out, the names that did not meet it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "if_link_walk.hpp"

// What tarnlight waits for, as its command line gives it: a record meets
// it when it has every bit of the mask (up mode) or none of them (down
// mode).
struct tarnlight_condition {
  uint32_t mask = 0;
  bool down = false;
};

// Whether every record meets the condition; a mask of 0 and an empty list
// always do. The test starts at record *unmet (0 before the first test)
// and goes round the list from there; when a record fails, *unmet becomes
// its position and the test ends, otherwise *unmet is kept.
bool condition_holds(watched_if const *records, size_t count, tarnlight_condition const *condition,
                     size_t *unmet);

// One entry of the room that condition_list_unmet works in.
struct condition_unmet_entry {
  size_t record;  // the first record of a name that fails the condition
  bool listed;    // reported already
};

// Called by condition_list_unmet for each name it lists, with the record
// that gives the name and its state.
using condition_unmet_report = void (*)(watched_if const *record, void *context);

// Reports each name that fails the condition, once however often it was
// given, in the order in which names first gives it, with the state of
// its first record that fails; a name that no probe reached fails, unless
// a record of it was probed. records are sorted by name (strcmp order,
// as ravel_if_link_sort leaves them) and were made from the count names,
// which keep the command-line order; room has count entries. It costs one
// pass over the records and one over the names, each name looked up among
// the failing ones alone.
void condition_list_unmet(watched_if const *records, char const *const *names, size_t count,
                          tarnlight_condition const *condition, condition_unmet_entry *room,
                          condition_unmet_report report, void *context);

// The state, as the time-out's listing words it: "does not exist", or
// "exists" followed by up or down and running or not running.
char const *condition_state_words(unsigned state);

// The index of a record whose name no probe reached before a time-out:
// its state is not known, so it meets no condition.
inline constexpr int condition_not_probed = -1;

// What the time-out's listing says of a record: its state's words, or
// "not probed before the time-out".
char const *condition_record_words(watched_if const *record);

// The room that condition_address_words needs, its NUL included.
inline constexpr size_t condition_address_words_max = 192;

// What the time-out's listing adds, after condition_record_words, for the
// address bits of the mask, in the order 8, 16, 32: whether the record
// has an address of each (", IPv4 address", ", no global IPv6 address"),
// with the IPv6 addresses of that bit that do not count yet ("(1
// tentative)"); or once for a family among families_not_probed
// (ADDR_FAMILY_IPV4, ADDR_FAMILY_IPV6 of if_addr.hpp), ", IPv6 addresses
// not probed". An empty text for a mask without address bits and for a
// record of no interface or not probed.
void condition_address_words(watched_if const *record, tarnlight_condition const *condition,
                             unsigned families_not_probed, char *words);
