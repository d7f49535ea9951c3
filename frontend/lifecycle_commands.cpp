// Lifecycle: start, stop, reload and restart hand the units to tolvex in one
// exec; the try- and reload-or- commands ask first, and the try- commands
// act on the units that are up.
extern "C" {
#include <skalibs/alloc.h>
}

#include "commands.hpp"
#include "runner.hpp"

// tolvex WORD replaces the front end.
int cmd_hand_over(char const *word, char const *const *units) { exec_tool(word, units); }

// A reload that cannot reload the units is followed by a restart. Any other
// code, failures included, ends the command with 0. Its callers have made
// sure that there are units.
static int lifecycle_reload_or_restart(char const *const *units)
{
  if (run_tool("reload", units) != tool_answer_cannot_reload) return 0;
  exec_tool("restart", units);
}

// One restart for every unit that is up, none when no unit is.
int cmd_try_restart(char const *, char const *const *units)
{
  char const **up = status_units_up(units);
  if (up[0]) exec_tool("restart", up);
  alloc_free(up);
  return 0;
}

int cmd_reload_or_restart(char const *, char const *const *units)
{
  return lifecycle_reload_or_restart(units);
}

int cmd_try_reload_or_restart(char const *, char const *const *units)
{
  char const **up = status_units_up(units);
  int result = up[0] ? lifecycle_reload_or_restart(up) : 0;
  alloc_free(up);
  return result;
}
