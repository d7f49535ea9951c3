// The service catalogue: the names that "tolvex listall" prints.
#pragma once

#include <cstddef>

struct stralloc_s;

// Runs "tolvex listall" and returns its names as a null-terminated array
// pointing into the collected output. Ends the process on any failure.
char const *const *list_known_services();

// Appends everything read from fd until end of file, with one spare byte
// after the data; a read interrupted by a signal is tried again, any other
// failed read ends the process.
void catalogue_collect(int fd, stralloc_s *output);

// Slots needed for the names in len bytes plus the null: a non-empty line
// takes two bytes with its newline, only the last one may lack it.
size_t catalogue_slot_count(size_t len);

// Splits data[0..len) into non-empty lines without a NUL byte, in place:
// each newline becomes a NUL and data[len] is written when the last line has
// no newline, so the buffer needs len + 1 bytes. Fills entries
// (catalogue_slot_count(len) slots) with the line starts and a final null;
// returns the name count.
size_t catalogue_split(char *data, size_t len, char const **entries);
