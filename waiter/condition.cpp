// The condition that tarnlight waits for, tested after every batch of link
// events.
#include "condition.hpp"

static bool condition_record_meets(watched_if const *record, uint32_t mask, bool down)
{
  return (record->state & mask) == (down ? 0 : mask);
}

// The test starts at the record that failed the last one, which most often
// still fails, so a test while waiting usually ends at its first record
// instead of passing over every interface after every event; it still sees
// every record before it says the condition holds.
bool condition_holds(watched_if const *records, size_t count, uint32_t mask, bool down,
                     size_t *unmet)
{
  for (size_t checked = 0; checked < count; ++checked) {
    size_t i = (*unmet + checked) % count;
    if (!condition_record_meets(records + i, mask, down)) {
      *unmet = i;
      return false;
    }
  }
  return true;
}
