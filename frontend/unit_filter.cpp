// Unit arguments: suffix cutting and the lookup against the catalogue.
//
// The lookup indexes the unit names, not the catalogue: an open-addressing
// table of argument indices tagged with half of each name's hash, twice
// the argument count rounded up to a power of two, and eight filter bits
// a slot. One pass over the catalogue then hashes each entry; most fail
// the bit test, which stays in the nearest cache, and only real matches
// are compared byte for byte, up to the entry's NUL. Time is one hash per
// catalogue entry and per argument; memory is a few words per argument,
// whatever the catalogue's size, freed once the list is built.
#include "unit_filter.hpp"

#include <stdlib.h>

#include <cstdint>
#include <cstring>

extern "C" {
#include <skalibs/alloc.h>
#include <skalibs/bytestr.h>
#include <skalibs/strerr.h>
}

static constexpr size_t unit_dropped = SIZE_MAX;

struct unit_index {
  char const *const *args;
  size_t *name_len;          // per argument, or unit_dropped
  uint32_t *same_as;         // per argument: the first argument with this name
  unsigned char *listed;     // read at same_as: the catalogue lists the name
  uint64_t *slots;           // 0 for free, else the hash's top half and an argument index plus one
  size_t mask;               // slot count minus one
  unsigned char *hash_bits;  // eight bits a slot: set where some name's hash falls
};

// A bit of hash_bits for this hash: small enough to stay in the nearest
// cache, so that most catalogue entries are passed over without a probe.
static bool unit_index_may_hold(unit_index const *index, uint64_t hash)
{
  return index->hash_bits[(hash >> 3) & index->mask] >> (hash & 7) & 1;
}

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
  if (!memory) {
    char const *pieces[] = {PROG, ": fatal: ", "unable to ", "allocate memory"};
    strerr_dievsys(111, pieces, 4);
  }
  return memory;
}

static uint64_t unit_hash_mix(uint64_t value)
{
  value ^= value >> 32;
  value *= 0xd6e8feb86659fd93ULL;
  return value ^ (value >> 32);
}

static uint64_t unit_load64(char const *bytes)
{
  uint64_t value = 0;
  memcpy(&value, bytes, 8);
  return value;
}

static uint64_t unit_load32(char const *bytes)
{
  uint32_t value = 0;
  memcpy(&value, bytes, 4);
  return value;
}

// Whole words, the last one overlapping the one before, and short names
// by their first, middle and last bytes: no loop over single bytes, few
// branches, nothing read past the name.
static uint64_t unit_hash(char const *name, size_t len)
{
  uint64_t hash = len * 0x9e3779b97f4a7c15ULL;
  if (len >= 8) {
    for (size_t at = 0; len - at > 8; at += 8) hash = unit_hash_mix(hash ^ unit_load64(name + at));
    return unit_hash_mix(hash ^ unit_load64(name + len - 8));
  }
  uint64_t word = 0;
  if (len >= 4) {
    word = unit_load32(name) << 32 | unit_load32(name + len - 4);
  } else if (len) {
    word = static_cast<uint64_t>(static_cast<unsigned char>(name[0])) << 16 |
           static_cast<uint64_t>(static_cast<unsigned char>(name[len / 2])) << 8 |
           static_cast<unsigned char>(name[len - 1]);
  }
  return unit_hash_mix(hash ^ word);
}

// The slot that holds this name, or the free slot where it belongs. The
// stored top half of the hash spares most byte comparisons.
static uint64_t *unit_index_probe(unit_index const *index, char const *name, size_t len,
                                  uint64_t hash)
{
  uint64_t tag = hash & 0xffffffff00000000ULL;
  size_t at = hash & index->mask;
  for (;; at = (at + 1) & index->mask) {
    uint64_t held = index->slots[at];
    if (!held) return index->slots + at;
    if ((held & 0xffffffff00000000ULL) != tag) continue;
    uint32_t other = static_cast<uint32_t>(held) - 1;
    if (index->name_len[other] == len && !memcmp(index->args[other], name, len))
      return index->slots + at;
  }
}

// Indexes the names of args[0..count); returns how many differ.
static size_t unit_index_build(unit_index *index, char const *const *args, size_t count)
{
  size_t slot_count = 2;
  while (slot_count < 2 * count) slot_count *= 2;
  index->args = args;
  index->name_len = static_cast<size_t *>(unit_alloc((count + 1) * sizeof(size_t)));
  index->same_as = static_cast<uint32_t *>(unit_alloc((count + 1) * sizeof(uint32_t)));
  index->listed = static_cast<unsigned char *>(unit_alloc(count + 1));
  index->slots = static_cast<uint64_t *>(unit_alloc(slot_count * sizeof(uint64_t)));
  index->mask = slot_count - 1;
  index->hash_bits = static_cast<unsigned char *>(unit_alloc(slot_count));
  memset(index->slots, 0, slot_count * sizeof(uint64_t));
  memset(index->hash_bits, 0, slot_count);

  size_t distinct = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t len = 0;
    index->listed[i] = 0;
    if (!unit_name_cut(args[i], &len)) {
      index->name_len[i] = unit_dropped;
      continue;
    }
    uint64_t hash = unit_hash(args[i], len);
    index->hash_bits[(hash >> 3) & index->mask] |= static_cast<unsigned char>(1u << (hash & 7));
    uint64_t *slot = unit_index_probe(index, args[i], len, hash);
    if (!*slot) {
      *slot = (hash & 0xffffffff00000000ULL) | (i + 1);
      ++distinct;
    }
    index->same_as[i] = static_cast<uint32_t>(*slot) - 1;
    index->name_len[i] = len;
  }
  return distinct;
}

// Marks the indexed names that the catalogue lists, stopping once all are.
static void unit_index_mark_listed(unit_index *index, char const *const *catalogue, size_t unlisted)
{
  for (; unlisted && *catalogue; ++catalogue) {
    size_t len = strlen(*catalogue);
    uint64_t hash = unit_hash(*catalogue, len);
    if (!unit_index_may_hold(index, hash)) continue;
    uint64_t held = *unit_index_probe(index, *catalogue, len, hash);
    if (!held) continue;
    uint32_t first = static_cast<uint32_t>(held) - 1;
    if (!index->listed[first]) {
      index->listed[first] = 1;
      --unlisted;
    }
  }
}

static void unit_index_free(unit_index *index)
{
  free(index->name_len);
  free(index->same_as);
  free(index->listed);
  free(index->slots);
  free(index->hash_bits);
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
  auto units = static_cast<char const **>(unit_alloc((count + 1) * sizeof(char const *)));

  unit_index index = {};
  unit_index_mark_listed(&index, catalogue, unit_index_build(&index, args, count));

  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t len = index.name_len[i];
    if (len == unit_dropped) continue;
    // A name whose ".service" suffix was cut is a copy.
    char *copy = args[i][len] ? unit_copy_name(args[i], len) : nullptr;
    char const *name = copy ? copy : args[i];
    if (index.listed[index.same_as[i]]) {
      units[kept++] = name;
      continue;
    }
    unit_warn_skipped(command_word, name);
    free(copy);
  }
  units[kept] = nullptr;
  unit_index_free(&index);
  return units;
}
