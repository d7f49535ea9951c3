// The condition that tarnlight waits for, over the watched records: every
// record has all the link state bits of a mask (up mode) or none of them
// (down mode).
#pragma once

#include <cstddef>
#include <cstdint>

#include "if_link.hpp"

// Whether every record meets the condition; a mask of 0 and an empty list
// always do. The test starts at record *unmet (0 before the first test)
// and goes round the list from there; when a record fails, *unmet becomes
// its position and the test ends, otherwise *unmet is kept.
bool condition_holds(watched_if const *records, size_t count, uint32_t mask, bool down,
                     size_t *unmet);
