// The index holds the unit names, not the catalogue: an open-addressing
// table of argument indices tagged with the top half of each name's hash, at
// least twice as many slots as names, and a filter with a bit for each of
// eight hash values a slot. One pass over the catalogue then hashes each
// entry; most fail the filter, which stays in the nearest cache, and only
// real matches are compared byte for byte, up to the entry's NUL. Time is
// one hash per catalogue entry and per argument; memory is a few words per
// argument, whatever the catalogue's size.
#include "unit_index.hpp"

#include <cstring>

extern "C" {
#include <skalibs/alloc.h>
}

#include "diagnostics.hpp"

// A slot is free (0) or holds the tag of a name's hash and the index of the
// first argument with that name, plus one.
static constexpr uint64_t unit_index_slot_free = 0;
static constexpr uint64_t unit_index_slot_tag_mask = 0xffffffff00000000ULL;
static constexpr size_t unit_index_slots_per_name = 2;

// The filter: a byte a slot, a bit of it for each of eight hash values.
static constexpr unsigned unit_index_filter_bit_count = 8;
static constexpr unsigned unit_index_filter_bit_shift = 3;  // log2 of the bit count

// Multipliers of the hash: the golden ratio in 64 bits for the length, and
// an odd constant with well-mixed bits for each word.
static constexpr uint64_t unit_index_hash_length_factor = 0x9e3779b97f4a7c15ULL;
static constexpr uint64_t unit_index_hash_mix_factor = 0xd6e8feb86659fd93ULL;

static uint64_t unit_index_hash_mix(uint64_t value)
{
  value ^= value >> 32;
  value *= unit_index_hash_mix_factor;
  return value ^ (value >> 32);
}

static uint64_t unit_index_load64(char const *bytes)
{
  uint64_t value = 0;
  memcpy(&value, bytes, sizeof value);
  return value;
}

static uint64_t unit_index_load32(char const *bytes)
{
  uint32_t value = 0;
  memcpy(&value, bytes, sizeof value);
  return value;
}

// Whole words, the last one overlapping the one before, and short names by
// their first, middle and last bytes: no loop over single bytes, few
// branches, nothing read past the name. Static, so that it is inlined into
// the loops below; unit_index_hash gives it to callers outside.
static uint64_t unit_index_name_hash(char const *name, size_t len)
{
  uint64_t hash = len * unit_index_hash_length_factor;
  if (len >= sizeof(uint64_t)) {
    for (size_t at = 0; len - at > sizeof(uint64_t); at += sizeof(uint64_t)) {
      hash = unit_index_hash_mix(hash ^ unit_index_load64(name + at));
    }
    return unit_index_hash_mix(hash ^ unit_index_load64(name + len - sizeof(uint64_t)));
  }
  uint64_t word = 0;
  if (len >= sizeof(uint32_t)) {
    word = unit_index_load32(name) << 32 | unit_index_load32(name + len - sizeof(uint32_t));
  } else if (len) {
    word = static_cast<uint64_t>(static_cast<unsigned char>(name[0])) << 16 |
           static_cast<uint64_t>(static_cast<unsigned char>(name[len / 2])) << 8 |
           static_cast<unsigned char>(name[len - 1]);
  }
  return unit_index_hash_mix(hash ^ word);
}

uint64_t unit_index_hash(char const *name, size_t len) { return unit_index_name_hash(name, len); }

static unsigned char *unit_index_filter_byte(unit_index const *index, uint64_t hash)
{
  return index->filter + ((hash >> unit_index_filter_bit_shift) & index->mask);
}

static unsigned char unit_index_filter_bit(uint64_t hash)
{
  return static_cast<unsigned char>(1u << (hash & (unit_index_filter_bit_count - 1)));
}

// The slot that holds this name, or the free slot where it belongs. The
// stored tag spares most byte comparisons.
static uint64_t *unit_index_probe(unit_index const *index, char const *name, size_t len,
                                  uint64_t hash)
{
  uint64_t tag = hash & unit_index_slot_tag_mask;
  for (size_t at = hash & index->mask;; at = (at + 1) & index->mask) {
    uint64_t held = index->slots[at];
    if (held == unit_index_slot_free) return index->slots + at;
    if ((held & unit_index_slot_tag_mask) != tag) continue;
    uint32_t other = static_cast<uint32_t>(held) - 1;
    if (index->name_len[other] == len && !memcmp(index->args[other], name, len)) {
      return index->slots + at;
    }
  }
}

// The four arrays in one block, the slots first for their alignment.
static void unit_index_alloc(unit_index *index, size_t count, size_t slot_count)
{
  size_t slot_bytes = slot_count * sizeof(uint64_t);
  size_t same_as_bytes = (count + 1) * sizeof(uint32_t);
  auto block = static_cast<unsigned char *>(
      pellworth_alloc(slot_bytes + same_as_bytes + count + 1 + slot_count, "memory"));
  index->slots = reinterpret_cast<uint64_t *>(block);
  index->same_as = reinterpret_cast<uint32_t *>(block + slot_bytes);
  index->listed = block + slot_bytes + same_as_bytes;
  index->filter = index->listed + count + 1;
  index->mask = slot_count - 1;
  memset(index->slots, 0, slot_bytes);
  memset(index->filter, 0, slot_count);
}

void unit_index_build(unit_index *index, char const *const *args, size_t const *name_len,
                      size_t count)
{
  size_t slot_count = unit_index_slots_per_name;
  while (slot_count < unit_index_slots_per_name * count) slot_count *= 2;
  unit_index_alloc(index, count, slot_count);
  index->args = args;
  index->name_len = name_len;
  index->unlisted = 0;

  for (size_t i = 0; i < count; ++i) {
    index->listed[i] = 0;
    size_t len = name_len[i];
    if (len == unit_index_no_name) continue;
    uint64_t hash = unit_index_name_hash(args[i], len);
    *unit_index_filter_byte(index, hash) |= unit_index_filter_bit(hash);
    uint64_t *slot = unit_index_probe(index, args[i], len, hash);
    if (*slot == unit_index_slot_free) {
      *slot = (hash & unit_index_slot_tag_mask) | (i + 1);
      ++index->unlisted;
    }
    index->same_as[i] = static_cast<uint32_t>(*slot) - 1;
  }
}

void unit_index_mark_listed(unit_index *index, char const *const *catalogue)
{
  for (; index->unlisted && *catalogue; ++catalogue) {
    size_t len = strlen(*catalogue);
    uint64_t hash = unit_index_name_hash(*catalogue, len);
    if (!(*unit_index_filter_byte(index, hash) & unit_index_filter_bit(hash))) continue;
    uint64_t held = *unit_index_probe(index, *catalogue, len, hash);
    if (held == unit_index_slot_free) continue;
    uint32_t first = static_cast<uint32_t>(held) - 1;
    if (!index->listed[first]) {
      index->listed[first] = 1;
      --index->unlisted;
    }
  }
}

void unit_index_free(unit_index *index) { alloc_free(index->slots); }
