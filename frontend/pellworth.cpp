// pellworth, installed as tavrel: answers the unit manager's command line
// on a korrel machine. Keeps the units that tolvex knows and carries the
// command out through tolvex.
#include <getopt.h>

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
  opterr = 0;

  bool ignored = false;
  command_line_outcome outcome = command_line_parse(argc, argv, &ignored);
  if (outcome == command_line_help) command_die_usage_pointer(0);
  if (outcome == command_line_version) {
    command_write_version();
    return 0;
  }

  int operand_count = argc - optind;
  if (operand_count == 0) command_die_usage_pointer(100);
  if (ignored) command_warn_ignored_options();

  char const *command_word = argv[optind];
  command_handler handler = command_lookup(command_word);
  char const *const *unit_args = argv + optind + 1;
  if (operand_count == 1) return handler(unit_args);

  unit_list = unit_filter(command_word, unit_args, list_known_services());
  if (!unit_list[0]) return 0;
  return handler(unit_list);
}
