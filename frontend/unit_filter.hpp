// Reduces the unit arguments to the names that the catalogue lists.
#pragma once

#include <cstddef>

// What a unit argument names, by its final suffix: a suffix counts only when
// it is one of the unit manager's eleven unit types.
enum unit_name_kind {
  unit_name_service,        // no unit type: the whole argument; ".service": the rest
  unit_name_target,         // ".target": dropped without a word
  unit_name_of_other_type,  // ".socket", ".timer" and the seven others: korrel runs none
};

// The kind of a unit argument, and for a service the length of its name in
// *name_len: the argument without a final ".service", else all of it
// (php8.2-fpm, a.b, foo.Service, a.).
unit_name_kind unit_filter_name_cut(char const *arg, size_t *name_len);

// Returns the unit list for the null-terminated args: the service names that
// the catalogue lists exactly, in order, duplicates kept, ".service" cut
// (only those names are copies). A target is dropped without a word. Every
// other name dropped gets an info line naming command_word, "not known to
// korrel" or, for a unit of another type, "korrel runs services only", and
// sets unit_filter_dropped_unknown.
char const **unit_filter(char const *command_word, char const *const *args,
                         char const *const *catalogue);

// Set once unit_filter has dropped a name that the catalogue does not list,
// or one of a type other than service and target; never cleared.
extern bool unit_filter_dropped_unknown;
