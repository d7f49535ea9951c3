// Status queries and listing: is-active, is-enabled, list-unit-files.
// Each asks tolvex one unit at a time and prints one word per unit.
#include <errno.h>

extern "C" {
#include <skalibs/buffer.h>
#include <skalibs/strerr.h>
}

#include "command_line.hpp"
#include "commands.hpp"
#include "runner.hpp"

struct status_word {
  int code;
  char const *word;  // null ends the table; every other code is "unknown"
};

struct status_query {
  char const *subcommand;
  status_word const *words;
  char const *usage;
};

static status_word const status_active_words[] = {{0, "active"}, {3, "inactive"}, {0, nullptr}};
static status_word const status_enabled_words[] = {{0, "enabled"}, {1, "disabled"}, {0, nullptr}};

static status_query const status_is_active = {"isup", status_active_words,
                                              "tavrel is-active <unit> [<unit>...]"};
static status_query const status_is_enabled = {"isenabled", status_enabled_words,
                                               "tavrel is-enabled <unit> [<unit>...]"};

[[noreturn]] static void status_die_write()
{
  char const *pieces[] = {PROG, ": fatal: ", "unable to ", "write to stdout"};
  strerr_dievsys(111, pieces, 4);
}

static char const *status_word_for(status_word const *words, int code)
{
  for (; words->word; ++words)
    if (words->code == code) return words->word;
  return "unknown";
}

// One child per unit, its word flushed before the next child starts.
// Returns the code of the last unit whose query gave non-zero, else 0.
static int status_query_each(status_query const *query, char const *const *units)
{
  command_require_units(units, query->usage);
  int result = 0;
  for (; *units; ++units) {
    char const *one_unit[] = {*units, nullptr};
    int code = run_tool(query->subcommand, one_unit);
    if (buffer_puts(buffer_1, status_word_for(query->words, code)) < 0 ||
        buffer_putsflush(buffer_1, "\n") < 0)
      status_die_write();
    if (code) result = code;
  }
  return result;
}

int cmd_is_active(char const *const *units) { return status_query_each(&status_is_active, units); }

int cmd_is_enabled(char const *const *units)
{
  status_query_each(&status_is_enabled, units);
  return 0;
}

int cmd_list_unit_files(char const *const *)
{
  if (buffer_putsflush(buffer_1, "UNIT FILE\t\t\t\tSTATE\n") < 0) status_die_write();
  int code = run_tool("listforecast", tool_no_units);
  if (code) {
    char const *pieces[] = {PROG, ": fatal: ", "tolvex listforecast failed"};
    strerr_diev(code, pieces, 3);
  }
  if (buffer_putsflush(buffer_1, "No unit files listed.\n\n") < 0) status_die_write();
  return 0;
}
