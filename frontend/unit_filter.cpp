// Unit arguments: the policy in unit_filter (suffix cut, lookup, skip
// line, order, copies), and the lookup's index behind the two functions
// that build it and run the catalogue through it.
//
// The index holds the unit names, not the catalogue: an open-addressing
// table of argument indices tagged with the top half of each name's
// hash, at least twice as many slots as arguments, and a filter with a
// bit for each of eight hash values a slot. One pass over the catalogue
// then hashes each entry; most fail the filter, which stays in the
// nearest cache, and only real matches are compared byte for byte, up to
// the entry's NUL. Time is one hash per catalogue entry and per argument;
// memory is a few words per argument, whatever the catalogue's size,
// freed once the list is built.
#include "unit_filter.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <skalibs/alloc.h>
#include <skalibs/bytestr.h>
#include <skalibs/strerr.h>
}

#include "diagnostics.hpp"

// The name length of an argument whose suffix dropped it.
static constexpr size_t unit_dropped = SIZE_MAX;

// A slot is free (0) or holds the tag of a name's hash and the index of
// the first argument with that name, plus one.
static constexpr uint64_t unit_slot_free = 0;
static constexpr uint64_t unit_slot_tag_mask = 0xffffffff00000000ULL;
static constexpr size_t unit_slots_per_name = 2;

// The filter: a byte a slot, a bit of it for each of eight hash values.
static constexpr unsigned unit_filter_bit_count = 8;
static constexpr unsigned unit_filter_bit_shift = 3;  // log2 of the bit count

// Multipliers of the hash: the golden ratio in 64 bits for the length,
// and an odd constant with well-mixed bits for each word.
static constexpr uint64_t unit_hash_length_factor = 0x9e3779b97f4a7c15ULL;
static constexpr uint64_t unit_hash_mix_factor = 0xd6e8feb86659fd93ULL;

struct unit_index {
  char const *const *args;
  size_t const *name_len;  // per argument, or unit_dropped
  uint32_t *same_as;       // per argument: the first argument with this name
  unsigned char *listed;   // read at same_as: the catalogue lists the name
  size_t unlisted;         // distinct names not yet found in the catalogue
  uint64_t *slots;         // see unit_slot_free
  size_t mask;             // slot count minus one
  unsigned char *filter;   // a byte a slot, see unit_filter_bit_count
};

bool unit_name_cut(char const *arg, size_t *name_len)
{
  // Without a "." the whole argument is the name (dot is its length).
  size_t dot = str_rchr(arg, '.');
  if (arg[dot] && strcmp(arg + dot, ".service") != 0) return false;
  *name_len = dot;
  return true;
}

static void *unit_alloc(size_t bytes)
{
  void *memory = alloc(bytes);
  if (!memory) pellworth_die_unable("allocate memory", "");
  return memory;
}

static uint64_t unit_hash_mix(uint64_t value)
{
  value ^= value >> 32;
  value *= unit_hash_mix_factor;
  return value ^ (value >> 32);
}

static uint64_t unit_load64(char const *bytes)
{
  uint64_t value = 0;
  memcpy(&value, bytes, sizeof value);
  return value;
}

static uint64_t unit_load32(char const *bytes)
{
  uint32_t value = 0;
  memcpy(&value, bytes, sizeof value);
  return value;
}

// Whole words, the last one overlapping the one before, and short names
// by their first, middle and last bytes: no loop over single bytes, few
// branches, nothing read past the name.
static uint64_t unit_hash(char const *name, size_t len)
{
  uint64_t hash = len * unit_hash_length_factor;
  if (len >= sizeof(uint64_t)) {
    for (size_t at = 0; len - at > sizeof(uint64_t); at += sizeof(uint64_t))
      hash = unit_hash_mix(hash ^ unit_load64(name + at));
    return unit_hash_mix(hash ^ unit_load64(name + len - sizeof(uint64_t)));
  }
  uint64_t word = 0;
  if (len >= sizeof(uint32_t)) {
    word = unit_load32(name) << 32 | unit_load32(name + len - sizeof(uint32_t));
  } else if (len) {
    word = static_cast<uint64_t>(static_cast<unsigned char>(name[0])) << 16 |
           static_cast<uint64_t>(static_cast<unsigned char>(name[len / 2])) << 8 |
           static_cast<unsigned char>(name[len - 1]);
  }
  return unit_hash_mix(hash ^ word);
}

static unsigned char *unit_filter_byte(unit_index const *index, uint64_t hash)
{
  return index->filter + ((hash >> unit_filter_bit_shift) & index->mask);
}

static unsigned char unit_filter_bit(uint64_t hash)
{
  return static_cast<unsigned char>(1u << (hash & (unit_filter_bit_count - 1)));
}

// The slot that holds this name, or the free slot where it belongs. The
// stored tag spares most byte comparisons.
static uint64_t *unit_index_probe(unit_index const *index, char const *name, size_t len,
                                  uint64_t hash)
{
  uint64_t tag = hash & unit_slot_tag_mask;
  for (size_t at = hash & index->mask;; at = (at + 1) & index->mask) {
    uint64_t held = index->slots[at];
    if (held == unit_slot_free) return index->slots + at;
    if ((held & unit_slot_tag_mask) != tag) continue;
    uint32_t other = static_cast<uint32_t>(held) - 1;
    if (index->name_len[other] == len && !memcmp(index->args[other], name, len))
      return index->slots + at;
  }
}

// Indexes the names args[i][0..name_len[i]) of the count arguments that
// were not dropped.
static void unit_index_build(unit_index *index, char const *const *args, size_t const *name_len,
                             size_t count)
{
  size_t slot_count = unit_slots_per_name;
  while (slot_count < unit_slots_per_name * count) slot_count *= 2;
  index->args = args;
  index->name_len = name_len;
  index->same_as = static_cast<uint32_t *>(unit_alloc((count + 1) * sizeof(uint32_t)));
  index->listed = static_cast<unsigned char *>(unit_alloc(count + 1));
  index->unlisted = 0;
  index->slots = static_cast<uint64_t *>(unit_alloc(slot_count * sizeof(uint64_t)));
  index->mask = slot_count - 1;
  index->filter = static_cast<unsigned char *>(unit_alloc(slot_count));
  memset(index->slots, 0, slot_count * sizeof(uint64_t));
  memset(index->filter, 0, slot_count);

  for (size_t i = 0; i < count; ++i) {
    index->listed[i] = 0;
    size_t len = name_len[i];
    if (len == unit_dropped) continue;
    uint64_t hash = unit_hash(args[i], len);
    *unit_filter_byte(index, hash) |= unit_filter_bit(hash);
    uint64_t *slot = unit_index_probe(index, args[i], len, hash);
    if (*slot == unit_slot_free) {
      *slot = (hash & unit_slot_tag_mask) | (i + 1);
      ++index->unlisted;
    }
    index->same_as[i] = static_cast<uint32_t>(*slot) - 1;
  }
}

// Marks the indexed names that the catalogue lists, stopping once all are.
static void unit_index_mark_listed(unit_index *index, char const *const *catalogue)
{
  for (; index->unlisted && *catalogue; ++catalogue) {
    size_t len = strlen(*catalogue);
    uint64_t hash = unit_hash(*catalogue, len);
    if (!(*unit_filter_byte(index, hash) & unit_filter_bit(hash))) continue;
    uint64_t held = *unit_index_probe(index, *catalogue, len, hash);
    if (held == unit_slot_free) continue;
    uint32_t first = static_cast<uint32_t>(held) - 1;
    if (!index->listed[first]) {
      index->listed[first] = 1;
      --index->unlisted;
    }
  }
}

// Whether the catalogue lists the name of argument i, which was not dropped.
static bool unit_index_lists(unit_index const *index, size_t i)
{
  return index->listed[index->same_as[i]];
}

static void unit_index_free(unit_index *index)
{
  free(index->same_as);
  free(index->listed);
  free(index->slots);
  free(index->filter);
}

static char *unit_copy_name(char const *arg, size_t len)
{
  auto name = static_cast<char *>(unit_alloc(len + 1));
  memcpy(name, arg, len);
  name[len] = 0;
  return name;
}

static void unit_warn_skipped(char const *command_word, char const *name)
{
  char const *pieces[] = {
      PROG, ": info: ", "tavrel ", command_word, " ", name, ": skipped, not known to korrel"};
  strerr_warnv(pieces, 7);
}

char const **unit_filter(char const *command_word, char const *const *args,
                         char const *const *catalogue)
{
  size_t count = 0;
  while (args[count]) ++count;
  auto name_len = static_cast<size_t *>(unit_alloc((count + 1) * sizeof(size_t)));
  for (size_t i = 0; i < count; ++i)
    if (!unit_name_cut(args[i], name_len + i)) name_len[i] = unit_dropped;

  unit_index index = {};
  unit_index_build(&index, args, name_len, count);
  unit_index_mark_listed(&index, catalogue);

  auto units = static_cast<char const **>(unit_alloc((count + 1) * sizeof(char const *)));
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t len = name_len[i];
    // Any suffix but ".service": dropped without a word.
    if (len == unit_dropped) continue;
    // A name whose ".service" suffix was cut is a copy.
    char *copy = args[i][len] ? unit_copy_name(args[i], len) : nullptr;
    char const *name = copy ? copy : args[i];
    if (unit_index_lists(&index, i)) {
      units[kept++] = name;
      continue;
    }
    unit_warn_skipped(command_word, name);
    free(copy);
  }
  units[kept] = nullptr;
  unit_index_free(&index);
  free(name_len);
  return units;
}
