// Enablement: enable, disable, mask and unmask run their subcommand with the
// units, then "compile" and "update". A step that tolvex puts off for a boot
// transition ends the command with success. With "now", enable then starts
// the units, and disable and mask stop them.
#include <unistd.h>

#include <iterator>

extern "C" {
#include <skalibs/strerr.h>
}

#include "commands.hpp"
#include "runner.hpp"

char const *enablement_now_subcommand = nullptr;

// The steps after the subcommand, run without units.
static char const *const enablement_later_steps[] = {"compile", "update", nullptr};

static void enablement_report_deferred(char const *step)
{
  char const *pieces[] = {PROG, ": info: ", "tolvex ", step,
                          ": deferred: boot transition in progress"};
  strerr_warnv(pieces, std::size(pieces));
  // The units are left as the boot transition leaves them.
  if (!enablement_now_subcommand) return;
  char const *now_pieces[] = {PROG, ": info: ", "tolvex ", enablement_now_subcommand,
                              ": not run, left to the boot transition"};
  strerr_warnv(now_pieces, std::size(now_pieces));
}

// Returns only when the step answered 0.
static void enablement_run_step(char const *step, char const *const *units)
{
  int code = run_tool(step, units);
  if (!code) return;
  if (code == tool_answer_deferred) {
    enablement_report_deferred(step);
    _exit(0);
  }
  char const *pieces[] = {PROG, ": fatal: ", "tolvex ", step, " failed"};
  strerr_diev(code, pieces, std::size(pieces));
}

int cmd_apply_enablement(char const *word, char const *const *units)
{
  enablement_run_step(word, units);
  for (char const *const *step = enablement_later_steps; *step; ++step) {
    enablement_run_step(*step, tool_no_units);
  }
  if (enablement_now_subcommand) exec_tool(enablement_now_subcommand, units);
  _exit(0);
}
