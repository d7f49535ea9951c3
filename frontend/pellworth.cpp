// pellworth, installed as tavrel: answers the unit manager's command line on
// a korrel machine. Keeps the units that tolvex knows and carries the
// command out through tolvex.
#include <getopt.h>

#include <csignal>

#include "catalogue.hpp"
#include "command_line.hpp"
#include "commands.hpp"
#include "diagnostics.hpp"
#include "unit_filter.hpp"

int main(int argc, char **argv)
{
  pellworth_stderr_init();
  // An ignored SIGCHLD, inherited from the caller, would make every wait
  // fail; the default disposition installs no handler.
  signal(SIGCHLD, SIG_DFL);
  opterr = 0;

  command_line line = {};
  command_line_outcome outcome = command_line_parse(argc, argv, &line);
  if (outcome == command_line_help) command_die_pointing_to_manual(0);
  if (outcome == command_line_version) {
    command_write_version();
    return 0;
  }

  if (line.operand_count == 0) command_die_pointing_to_manual(pellworth_exit_usage);
  char const *command_word = line.operands[0];
  command_entry const *command = command_entry_of(command_word);
  // What the handler acts as: an old spelling acts as the command it stands
  // for (condstop stops), while the lines name the word as typed.
  char const *own_word = command->word ? command->word : command_word;
  if (command_ignores_options(&line, command)) command_warn_ignored_options();

  // Units missing, a refused word, another system and the answers that need
  // no catalogue come first, in that order, whatever the rest of the command
  // line says. reload-or-restart --marked needs no units: korrel has none
  // marked.
  char const *const *unit_args = line.operands + 1;
  unsigned acted_options = line.command_options & command->acted_options;
  bool marked_only = !unit_args[0] && (acted_options & command_option_marked);
  if (command->kind == command_needs_units && !marked_only) {
    pellworth_require_units(command_word, unit_args);
  }
  if (command->kind == command_refused) return command->handler(own_word, unit_args);
  if (line.other_system[0]) {
    return command_skip_other_system(command_word, command, line.other_system);
  }
  if (marked_only) return command_nothing_marked(command_word, " --marked");
  if (command->kind == command_answered) return command->handler(own_word, unit_args);
  if (acted_options & command_option_now) enablement_now_subcommand = command->now_subcommand;
  if (line.operand_count == 1) return command->handler(own_word, unit_args);

  // The list and the catalogue live until the process ends. Only working
  // memory is freed: the filter's index, its name lengths and the copies of
  // skipped names, the argument vector of each run_tool call, and the units
  // that are up, which the try- commands ask for.
  char const *const *units = unit_filter(command_word, unit_args, list_known_services());
  // No unit kept: a unit not known to korrel, or of a type it does not run,
  // makes it a skipped call, so is-active and status answer as for an
  // inactive unit; targets alone change no answer.
  if (!units[0]) {
    return unit_filter_dropped_unknown ? command->skipped_status : command->none_kept_status;
  }
  return command->handler(own_word, units);
}
