// Lifecycle: start, stop, reload and restart hand the units to tolvex in
// one exec; the try- and reload-or- commands ask first.
#include "command_line.hpp"
#include "commands.hpp"
#include "runner.hpp"

// Usage check, then the tool replaces the front end.
[[noreturn]] static void lifecycle_hand_over(char const *subcommand, char const *const *units,
                                             char const *usage)
{
  command_require_units(units, usage);
  exec_tool(subcommand, units);
}

int cmd_start(char const *const *units)
{
  lifecycle_hand_over("start", units, "tavrel start <unit> [<unit>...]");
}

int cmd_stop(char const *const *units)
{
  lifecycle_hand_over("stop", units, "tavrel stop <unit> [<unit>...]");
}

int cmd_reload(char const *const *units)
{
  lifecycle_hand_over("reload", units, "tavrel reload <unit> [<unit>...]");
}

int cmd_restart(char const *const *units)
{
  lifecycle_hand_over("restart", units, "tavrel restart <unit> [<unit>...]");
}

// A reload that answers 2 cannot reload: restart instead. Any other code,
// failures included, ends the command with 0.
static int lifecycle_reload_or_restart(char const *const *units)
{
  if (run_tool("reload", units) != 2) return 0;
  return cmd_restart(units);
}

int cmd_try_restart(char const *const *units)
{
  command_require_units(units, "tavrel try-restart <unit> [<unit>...]");
  if (cmd_is_active(units)) return 0;
  return cmd_restart(units);
}

int cmd_reload_or_restart(char const *const *units)
{
  command_require_units(units, "tavrel reload-or-restart <unit> [<unit>...]");
  return lifecycle_reload_or_restart(units);
}

int cmd_try_reload_or_restart(char const *const *units)
{
  command_require_units(units, "tavrel try-reload-or-restart <unit> [<unit>...]");
  if (cmd_is_active(units)) return 0;
  return lifecycle_reload_or_restart(units);
}
