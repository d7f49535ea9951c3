// Status queries and listing: is-active, status, is-enabled, is-failed,
// is-system-running, list-unit-files. Each asks tolvex one unit at a time
// and prints one word per unit.
#include <iterator>

extern "C" {
#include <skalibs/buffer.h>
#include <skalibs/strerr.h>
}

#include "commands.hpp"
#include "diagnostics.hpp"
#include "runner.hpp"
#include "unit_filter.hpp"

bool status_quiet = false;

struct status_word {
  int code;
  char const *word;  // null ends the table; every other code is "unknown"
};

struct status_query {
  char const *subcommand;
  status_word const *words;
};

static status_word const status_active_words[] = {
    {0, "active"}, {tool_answer_inactive, "inactive"}, {0, nullptr}};
static status_word const status_enabled_words[] = {
    {0, "enabled"}, {tool_answer_disabled, "disabled"}, {0, nullptr}};

static status_query const status_is_active = {"isup", status_active_words};
static status_query const status_is_enabled = {"isenabled", status_enabled_words};

static char const *status_word_for(status_word const *words, int code)
{
  for (; words->word; ++words) {
    if (words->code == code) return words->word;
  }
  return "unknown";
}

// A whole line of the listing, flushed.
static void status_write_listing_line(char const *line)
{
  if (buffer_putsflush(buffer_1, line) < 0) pellworth_die_unable("write to stdout", "");
}

// A unit's word on a line of its own, flushed; nothing when quiet.
static void status_write_word(char const *word)
{
  if (status_quiet) return;
  if (buffer_puts(buffer_1, word) < 0 || buffer_putsflush(buffer_1, "\n") < 0) {
    pellworth_die_unable("write to stdout", "");
  }
}

// One child per unit, its word flushed before the next child starts. Returns
// the code of the last unit whose query gave non-zero, else 0. With up,
// stores there the units whose query gave 0, in order, and a null.
static int status_query_each(status_query const *query, char const *const *units, char const **up)
{
  int result = 0;
  for (; *units; ++units) {
    char const *one_unit[] = {*units, nullptr};
    int code = run_tool(query->subcommand, one_unit);
    status_write_word(status_word_for(query->words, code));
    if (code) {
      result = code;
    } else if (up) {
      *up++ = *units;
    }
  }
  if (up) *up = nullptr;
  return result;
}

// A unit that korrel does not know, or of a type it does not run, is not
// active: when every query that ran gave 0, such a unit makes the answer the
// one for an inactive unit.
static int status_fold_unknown(int result)
{
  if (result || !unit_filter_dropped_unknown) return result;
  return tool_answer_inactive;
}

int cmd_is_active(char const *, char const *const *units)
{
  return status_fold_unknown(status_query_each(&status_is_active, units, nullptr));
}

int cmd_status(char const *word, char const *const *units)
{
  if (!units[0]) return 0;
  return cmd_is_active(word, units);
}

char const **status_units_up(char const *const *units)
{
  size_t count = 0;
  while (units[count]) ++count;
  auto up =
      static_cast<char const **>(pellworth_alloc((count + 1) * sizeof(char const *), "memory"));
  status_query_each(&status_is_active, units, up);
  return up;
}

// Yes only when every unit given was answered "enabled": callers that are
// quiet read nothing but the status.
int cmd_is_enabled(char const *, char const *const *units)
{
  int last_code = status_query_each(&status_is_enabled, units, nullptr);
  return last_code || unit_filter_dropped_unknown ? status_answer_no : 0;
}

// korrel reports no failed state: a unit is never failed, and "no" starts no
// restart loop and raises no false alarm.
int cmd_is_failed(char const *, char const *const *units)
{
  status_query_each(&status_is_active, units, nullptr);
  return status_answer_no;
}

// A script that can ask has a system that runs.
int cmd_is_system_running(char const *, char const *const *)
{
  status_write_word("running");
  return 0;
}

int cmd_list_unit_files(char const *, char const *const *)
{
  status_write_listing_line("UNIT FILE\t\t\t\tSTATE\n");
  int code = run_tool("listforecast", tool_no_units);
  if (code) {
    char const *pieces[] = {PROG, ": fatal: ", "tolvex listforecast failed"};
    strerr_diev(code, pieces, std::size(pieces));
  }
  status_write_listing_line("No unit files listed.\n\n");
  return 0;
}
