// Unit arguments: the policy (suffix cut, lookup, skip line, order,
// copies). The lookup is the index in unit_index, built over the
// arguments' names, run over the catalogue once and freed once the list
// is built.
#include "unit_filter.hpp"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <skalibs/bytestr.h>
#include <skalibs/strerr.h>
}

#include "diagnostics.hpp"
#include "unit_index.hpp"

bool unit_filter_dropped_unlisted = false;

bool unit_filter_name_cut(char const *arg, size_t *name_len)
{
  // Without a "." the whole argument is the name (dot is its length).
  size_t dot = str_rchr(arg, '.');
  if (arg[dot] && strcmp(arg + dot, ".service") != 0) return false;
  *name_len = dot;
  return true;
}

static char *unit_filter_copy_name(char const *arg, size_t len)
{
  auto name = static_cast<char *>(pellworth_alloc(len + 1, "memory"));
  memcpy(name, arg, len);
  name[len] = 0;
  return name;
}

static void unit_filter_warn_skipped(char const *command_word, char const *name)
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
  auto name_len = static_cast<size_t *>(pellworth_alloc((count + 1) * sizeof(size_t), "memory"));
  for (size_t i = 0; i < count; ++i) {
    if (!unit_filter_name_cut(args[i], name_len + i)) name_len[i] = unit_index_no_name;
  }

  unit_index index = {};
  unit_index_build(&index, args, name_len, count);
  unit_index_mark_listed(&index, catalogue);

  auto units =
      static_cast<char const **>(pellworth_alloc((count + 1) * sizeof(char const *), "memory"));
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t len = name_len[i];
    // Any suffix but ".service": dropped without a word.
    if (len == unit_index_no_name) continue;
    // A name whose ".service" suffix was cut is a copy.
    char *copy = args[i][len] ? unit_filter_copy_name(args[i], len) : nullptr;
    char const *name = copy ? copy : args[i];
    if (unit_index_lists(&index, i)) {
      units[kept++] = name;
      continue;
    }
    unit_filter_warn_skipped(command_word, name);
    unit_filter_dropped_unlisted = true;
    free(copy);
  }
  units[kept] = nullptr;
  unit_index_free(&index);
  free(name_len);
  return units;
}
