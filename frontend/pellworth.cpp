// pellworth, installed as tavrel: answers the unit manager's command line
// on a korrel machine. Keeps the units that tolvex knows and carries the
// command out through tolvex.
#include <getopt.h>
#include <signal.h>

extern "C" {
#include <skalibs/strerr.h>
}

#include "catalogue.hpp"
#include "command_line.hpp"
#include "unit_filter.hpp"

char const *PROG = "pellworth";

// The filtered unit list lives until the process ends.
static char const **unit_list = nullptr;

int main(int argc, char **argv)
{
  PROG = "pellworth";
  // An ignored SIGCHLD, inherited from the caller, would make every wait
  // fail; the default disposition installs no handler.
  signal(SIGCHLD, SIG_DFL);
  opterr = 0;

  command_line line = {};
  command_line_outcome outcome = command_line_parse(argc, argv, &line);
  if (outcome == command_line_help) command_die_usage_pointer(0);
  if (outcome == command_line_version) {
    command_write_version();
    return 0;
  }

  if (line.operand_count == 0) command_die_usage_pointer(100);
  if (line.ignored) command_warn_ignored_options();

  char const *command_word = line.operands[0];
  if (line.other_system) return command_skip_other_system(command_word, line.other_system);
  command_handler handler = command_lookup(command_word);
  char const *const *unit_args = line.operands + 1;
  if (line.operand_count == 1) return handler(unit_args);

  unit_list = unit_filter(command_word, unit_args, list_known_services());
  if (!unit_list[0]) return 0;
  return handler(unit_list);
}
