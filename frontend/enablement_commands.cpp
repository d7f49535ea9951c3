// Enablement: enable, disable, mask and unmask run their subcommand with
// the units, then "compile" and "update". An answer of 111 means tolvex
// put the step off for a boot transition, which counts as success.
#include <unistd.h>

extern "C" {
#include <skalibs/strerr.h>
}

#include "command_line.hpp"
#include "commands.hpp"
#include "runner.hpp"

// The steps after the subcommand, run without units.
static char const *const enablement_later_steps[] = {"compile", "update", nullptr};

static void report_deferred(char const *step)
{
  char const *pieces[] = {PROG, ": info: ", "tolvex ", step,
                          ": deferred: boot transition in progress"};
  strerr_warnv(pieces, 5);
}

// Returns only when the step answered 0.
static void enablement_run_step(char const *step, char const *const *units)
{
  int code = run_tool(step, units);
  if (!code) return;
  if (code == 111) {
    report_deferred(step);
    _exit(0);
  }
  char const *pieces[] = {PROG, ": fatal: ", "tolvex ", step, " failed"};
  strerr_diev(code, pieces, 5);
}

[[noreturn]] static void apply_enablement(char const *subcommand, char const *const *units)
{
  enablement_run_step(subcommand, units);
  for (char const *const *step = enablement_later_steps; *step; ++step)
    enablement_run_step(*step, tool_no_units);
  _exit(0);
}

int cmd_enable(char const *const *units)
{
  command_require_units(units, "tavrel enable <unit> [<unit>...]");
  apply_enablement("enable", units);
}

int cmd_disable(char const *const *units)
{
  command_require_units(units, "tavrel disable <unit> [<unit>...]");
  apply_enablement("disable", units);
}

int cmd_mask(char const *const *units)
{
  command_require_units(units, "tavrel mask <unit> [<unit>...]");
  apply_enablement("mask", units);
}

int cmd_unmask(char const *const *units)
{
  command_require_units(units, "tavrel unmask <unit> [<unit>...]");
  apply_enablement("unmask", units);
}
