// Unit arguments: the policy (unit types, suffix cut, lookup, skip lines,
// order, copies). The lookup is the index in unit_index, built over the
// arguments' names, run over the catalogue once and freed once the list is
// built.
#include "unit_filter.hpp"

#include <cstring>
#include <iterator>

extern "C" {
#include <skalibs/alloc.h>
#include <skalibs/bytestr.h>
#include <skalibs/strerr.h>
}

#include "diagnostics.hpp"
#include "unit_index.hpp"

bool unit_filter_dropped_unknown = false;

struct unit_filter_type {
  char const *suffix;
  unit_name_kind kind;
};

// The unit manager's unit types. Any other suffix is part of a service name,
// as the unit manager reads it.
static unit_filter_type const unit_filter_types[] = {
    {".service", unit_name_service},      {".target", unit_name_target},
    {".socket", unit_name_of_other_type}, {".device", unit_name_of_other_type},
    {".mount", unit_name_of_other_type},  {".automount", unit_name_of_other_type},
    {".swap", unit_name_of_other_type},   {".path", unit_name_of_other_type},
    {".timer", unit_name_of_other_type},  {".slice", unit_name_of_other_type},
    {".scope", unit_name_of_other_type},
};

unit_name_kind unit_filter_name_cut(char const *arg, size_t *name_len)
{
  // Without a "." there is no suffix (dot is the argument's length).
  size_t dot = str_rchr(arg, '.');
  char const *suffix = arg + dot;
  *name_len = dot + strlen(suffix);
  if (!*suffix) return unit_name_service;
  for (auto const &type : unit_filter_types) {
    if (strcmp(suffix, type.suffix) != 0) continue;
    if (type.kind == unit_name_service) *name_len = dot;
    return type.kind;
  }
  return unit_name_service;
}

static char *unit_filter_copy_name(char const *arg, size_t len)
{
  auto name = static_cast<char *>(pellworth_alloc(len + 1, "memory"));
  memcpy(name, arg, len);
  name[len] = 0;
  return name;
}

static void unit_filter_warn_skipped(char const *command_word, char const *name, char const *reason)
{
  char const *pieces[] = {PROG, ": info: ", "tavrel ",     command_word,
                          " ",  name,       ": skipped, ", reason};
  strerr_warnv(pieces, std::size(pieces));
}

char const **unit_filter(char const *command_word, char const *const *args,
                         char const *const *catalogue)
{
  size_t count = 0;
  while (args[count]) ++count;
  auto name_len = static_cast<size_t *>(pellworth_alloc((count + 1) * sizeof(size_t), "memory"));
  for (size_t i = 0; i < count; ++i) {
    if (unit_filter_name_cut(args[i], name_len + i) != unit_name_service) {
      name_len[i] = unit_index_no_name;
    }
  }

  unit_index index = {};
  unit_index_build(&index, args, name_len, count);
  unit_index_mark_listed(&index, catalogue);

  auto units =
      static_cast<char const **>(pellworth_alloc((count + 1) * sizeof(char const *), "memory"));
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t len = name_len[i];
    if (len == unit_index_no_name) {
      // A target goes without a word: a script that runs has reached it.
      if (unit_filter_name_cut(args[i], &len) == unit_name_target) continue;
      unit_filter_warn_skipped(command_word, args[i], "korrel runs services only");
      unit_filter_dropped_unknown = true;
      continue;
    }
    // A name whose ".service" suffix was cut is a copy.
    char *copy = args[i][len] ? unit_filter_copy_name(args[i], len) : nullptr;
    char const *name = copy ? copy : args[i];
    if (unit_index_lists(&index, i)) {
      units[kept++] = name;
      continue;
    }
    unit_filter_warn_skipped(command_word, name, "not known to korrel");
    unit_filter_dropped_unknown = true;
    alloc_free(copy);
  }
  units[kept] = nullptr;
  unit_index_free(&index);
  alloc_free(name_len);
  return units;
}
