// The index of the unit arguments' names, which one pass over the catalogue
// marks with the names it lists.
#pragma once

#include <cstddef>
#include <cstdint>

// The name length of an argument that has no name to index.
inline constexpr size_t unit_index_no_name = SIZE_MAX;

struct unit_index {
  char const *const *args = nullptr;
  size_t const *name_len = nullptr;  // per argument, or unit_index_no_name
  uint32_t *same_as = nullptr;       // per argument: the first argument with this name
  unsigned char *listed = nullptr;   // read at same_as: the catalogue lists the name
  size_t unlisted = 0;               // distinct names not yet found in the catalogue
  uint64_t *slots = nullptr;         // the open-addressing table, see unit_index.cpp
  size_t mask = 0;                   // slot count minus one
  unsigned char *filter = nullptr;   // a byte a slot, one bit of it per hash value
};

// Indexes the names args[i][0..name_len[i]) of the count arguments, all but
// those whose length is unit_index_no_name. A name needs no NUL at its end;
// args and name_len must outlive the index. count stays below 2^32 - 1. Dies
// if memory runs out.
void unit_index_build(unit_index *index, char const *const *args, size_t const *name_len,
                      size_t count);

// Marks the indexed names that are entries of the null-terminated catalogue,
// compared byte for byte up to each entry's NUL. Reads no entry after the
// one that marks the last unmarked name.
void unit_index_mark_listed(unit_index *index, char const *const *catalogue);

// Whether the catalogue marked the name of argument i, which has a name.
inline bool unit_index_lists(unit_index const *index, size_t i)
{
  return index->listed[index->same_as[i]];
}

void unit_index_free(unit_index *index);

// The hash a name is filed under: its low bits choose its slot and its
// filter bit, its top 32 bits are the tag its slot holds. Reads name[0..len)
// and nothing past it.
uint64_t unit_index_hash(char const *name, size_t len);
