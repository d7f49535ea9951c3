// Reduces the unit arguments to the names that the catalogue lists.
#pragma once

#include <cstddef>

// Whether a unit argument names a service, and the length of that name in
// *name_len: the whole argument when it has no ".", the argument without
// its final ".service". Any other suffix: false, the argument is dropped
// without a word.
bool unit_filter_name_cut(char const *arg, size_t *name_len);

// Returns the unit list for the null-terminated args: the names that the
// catalogue lists exactly, in order, duplicates kept, ".service" cut (only
// those names are copies). For every other name with no dropped suffix it
// writes the "skipped, not known to korrel" info line naming command_word
// and sets unit_filter_dropped_unlisted.
char const **unit_filter(char const *command_word, char const *const *args,
                         char const *const *catalogue);

// Set once unit_filter has dropped a name that the catalogue does not
// list (a dropped suffix does not count); never cleared.
extern bool unit_filter_dropped_unlisted;
