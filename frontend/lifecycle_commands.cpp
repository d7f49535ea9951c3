// Lifecycle: start, stop, reload and restart hand the units to tolvex in
// one exec; the try- and reload-or- commands ask first.
#include "commands.hpp"
#include "diagnostics.hpp"
#include "runner.hpp"

// Usage check, then tolvex WORD replaces the front end.
int cmd_hand_over(char const *word, char const *const *units)
{
  pellworth_require_units(word, units);
  exec_tool(word, units);
}

// A reload that cannot reload the units is followed by a restart. Any
// other code, failures included, ends the command with 0.
static int lifecycle_reload_or_restart(char const *const *units)
{
  if (run_tool("reload", units) != tool_answer_cannot_reload) return 0;
  return cmd_hand_over("restart", units);
}

int cmd_try_restart(char const *word, char const *const *units)
{
  pellworth_require_units(word, units);
  if (cmd_is_active(word, units)) return 0;
  return cmd_hand_over("restart", units);
}

int cmd_reload_or_restart(char const *word, char const *const *units)
{
  pellworth_require_units(word, units);
  return lifecycle_reload_or_restart(units);
}

int cmd_try_reload_or_restart(char const *word, char const *const *units)
{
  pellworth_require_units(word, units);
  if (cmd_is_active(word, units)) return 0;
  return lifecycle_reload_or_restart(units);
}
