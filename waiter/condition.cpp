// The condition that tarnlight waits for, tested after every batch of link
// events, and the names that it lists when the wait times out.
#include "condition.hpp"

#include <cstring>

extern "C" {
#include <skalibs/types.h>
}

#include "if_addr.hpp"

static bool condition_record_meets(watched_if const *record, tarnlight_condition const *condition)
{
  unsigned bits = record->state | record->addresses;
  return (bits & condition->mask) == (condition->down ? 0 : condition->mask);
}

// The test starts at the record that failed the last one, which most often
// still fails, so a test while waiting usually ends at its first record
// instead of passing over every interface after every event; it still sees
// every record before it says the condition holds.
static bool condition_every_name_meets(watched_if const *records, size_t count,
                                       tarnlight_condition const *condition, size_t *unmet)
{
  for (size_t checked = 0; checked < count; ++checked) {
    size_t i = (*unmet + checked) % count;
    if (!condition_record_meets(records + i, condition)) {
      *unmet = i;
      return false;
    }
  }
  return true;
}

// The first record called name, by binary search among the sorted records,
// or count when none is.
static size_t condition_first_named(watched_if const *records, size_t count, char const *name)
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
  return low < count && !strcmp(records[low].name, name) ? low : count;
}

// While waiting, most often no record meets the condition: one pass over the
// records, with no name compared, says so. Only when one does are the names
// looked up, in command-line order, to find the first that meets it.
static bool condition_any_name_meets(watched_if const *records, char const *const *names,
                                     size_t count, tarnlight_condition const *condition,
                                     size_t *met)
{
  size_t k = 0;
  while (k < count && !condition_record_meets(records + k, condition)) ++k;
  if (k == count) return false;
  for (size_t i = 0; i < count; ++i) {
    size_t first = condition_first_named(records, count, names[i]);
    if (first != count && condition_record_meets(records + first, condition)) {
      *met = i;
      return true;
    }
  }
  return false;
}

bool condition_holds(watched_if const *records, char const *const *names, size_t count,
                     tarnlight_condition const *condition, condition_cursor *cursor)
{
  if (condition->any_one) {
    return condition_any_name_meets(records, names, count, condition, &cursor->met);
  }
  return condition_every_name_meets(records, count, condition, &cursor->unmet);
}

// Of the records [first, end) of one name, the first probed one that fails,
// or end when the probed ones meet the condition; a name that no probe
// reached fails with its first record.
static size_t condition_first_failing(watched_if const *records, size_t first, size_t end,
                                      tarnlight_condition const *condition)
{
  bool probed = false;
  for (size_t k = first; k < end; ++k) {
    if (records[k].index == condition_not_probed) continue;
    if (!condition_record_meets(records + k, condition)) return k;
    probed = true;
  }
  return probed ? end : first;
}

// The copies of a name sit side by side among the sorted records: for each
// name that fails, the first of its records that fails goes into room, which
// ends up sorted by name too. Returns the number of entries.
static size_t condition_collect_unmet(watched_if const *records, size_t count,
                                      tarnlight_condition const *condition,
                                      condition_unmet_entry *room)
{
  size_t unmet = 0;
  for (size_t first = 0; first < count;) {
    size_t end = first + 1;
    while (end < count && !strcmp(records[end].name, records[first].name)) ++end;
    size_t failing = condition_first_failing(records, first, end, condition);
    if (failing != end) room[unmet++] = {failing, false};
    first = end;
  }
  return unmet;
}

// The entry of name among the unmet ones, by binary search, or a null
// pointer for a name that meets the condition.
static condition_unmet_entry *condition_find_unmet(watched_if const *records,
                                                   condition_unmet_entry *room, size_t unmet,
                                                   char const *name)
{
  size_t low = 0, high = unmet;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    int order = strcmp(records[room[middle].record].name, name);
    if (order == 0) return room + middle;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

// The names give the order: each is looked up among the unmet names alone,
// so a name given many times, or many names that meet the condition, cost
// one short search each, and the pass ends once every unmet name is listed.
void condition_list_unmet(watched_if const *records, char const *const *names, size_t count,
                          tarnlight_condition const *condition, condition_unmet_entry *room,
                          condition_unmet_report report, void *context)
{
  size_t unmet = condition_collect_unmet(records, count, condition, room);
  size_t listed = 0;
  for (size_t i = 0; i < count && listed < unmet; ++i) {
    condition_unmet_entry *entry = condition_find_unmet(records, room, unmet, names[i]);
    if (!entry || entry->listed) continue;
    entry->listed = true;
    ++listed;
    report(records + entry->record, context);
  }
}

// By the three link state bits; up and running come only with exists.
static char const *const condition_state_texts[] = {
    "does not exist",             // 0
    "exists, down, not running",  // LINK_EXISTS
    "does not exist",             // LINK_UP alone
    "exists, up, not running",    // LINK_EXISTS | LINK_UP
    "does not exist",             // LINK_RUNNING alone
    "exists, down, running",      // LINK_EXISTS | LINK_RUNNING
    "does not exist",             // LINK_UP | LINK_RUNNING
    "exists, up, running",        // all three
};
static_assert(sizeof condition_state_texts / sizeof *condition_state_texts ==
              (LINK_EXISTS | LINK_UP | LINK_RUNNING) + 1);

char const *condition_state_words(unsigned state)
{
  return condition_state_texts[state & (LINK_EXISTS | LINK_UP | LINK_RUNNING)];
}

char const *condition_record_words(watched_if const *record)
{
  if (record->index == condition_not_probed) return "not probed before the time-out";
  return condition_state_words(record->state);
}

// The words of each address bit: what the record has or lacks, the family
// the bit belongs to, and where its not-counting addresses are counted (-1
// for IPv4, which has none).
struct condition_address_part {
  unsigned bit;
  char const *has;
  char const *lacks;
  unsigned family;
  int waiting_slot;
};
static condition_address_part const condition_address_parts[] = {
    {ADDR_IPV4, ", IPv4 address", ", no IPv4 address", ADDR_FAMILY_IPV4, -1},
    {ADDR_IPV6_GLOBAL, ", global IPv6 address", ", no global IPv6 address", ADDR_FAMILY_IPV6, 0},
    {ADDR_IPV6_LINK, ", link-local IPv6 address", ", no link-local IPv6 address", ADDR_FAMILY_IPV6,
     1},
};

// The words of a family whose dump was not read to its end, by family bit.
static char const *const condition_not_probed_texts[] = {
    "",
    ", IPv4 addresses not probed",  // ADDR_FAMILY_IPV4
    ", IPv6 addresses not probed",  // ADDR_FAMILY_IPV6
};

// Appends text at *end.
static void condition_append(char *words, size_t *end, char const *text)
{
  size_t length = strlen(text);
  memcpy(words + *end, text, length);
  *end += length;
}

// Appends " (N tentative)", " (M duplicate)" or both, for what is known.
static void condition_append_waiting(char *words, size_t *end, unsigned tentative,
                                     unsigned duplicate)
{
  if (!tentative && !duplicate) return;
  char number[UINT_FMT];
  condition_append(words, end, " (");
  if (tentative) {
    number[uint_fmt(number, tentative)] = 0;
    condition_append(words, end, number);
    condition_append(words, end, " tentative");
  }
  if (tentative && duplicate) condition_append(words, end, ", ");
  if (duplicate) {
    number[uint_fmt(number, duplicate)] = 0;
    condition_append(words, end, number);
    condition_append(words, end, " duplicate");
  }
  condition_append(words, end, ")");
}

void condition_address_words(watched_if const *record, tarnlight_condition const *condition,
                             unsigned families_not_probed, char *words)
{
  size_t end = 0;
  unsigned said_not_probed = 0;
  bool known = record->index != condition_not_probed && (record->state & LINK_EXISTS);
  for (condition_address_part const &part : condition_address_parts) {
    if (!known || !(condition->mask & part.bit)) continue;
    if (families_not_probed & part.family) {
      if (!(said_not_probed & part.family)) {
        condition_append(words, &end, condition_not_probed_texts[part.family]);
      }
      said_not_probed |= part.family;
      continue;
    }
    condition_append(words, &end, record->addresses & part.bit ? part.has : part.lacks);
    if (part.waiting_slot >= 0) {
      condition_append_waiting(words, &end, record->tentative[part.waiting_slot],
                               record->duplicate[part.waiting_slot]);
    }
  }
  words[end] = 0;
}
