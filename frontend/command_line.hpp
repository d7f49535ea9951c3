// Command line of the front end: the option and command tables, and the
// lines that main() writes before a handler runs.
#pragma once

// A command handler gets the command's own word (as typed, or for an old
// spelling the word of the command it stands for) and the filtered unit
// list, and returns the exit status.
using command_handler = int (*)(char const *word, char const *const *units);

// What a command needs before its handler runs.
enum command_kind {
  command_plain,        // units or none: status, list-unit-files, daemon-reload, other words
  command_needs_units,  // without units: its usage line, 100, whatever the options name
  command_refused,      // its handler refuses it, whatever follows
  command_answered,     // its handler answers without the catalogue, whatever follows
};

// The options that only some commands act on; with any other command they
// are ignored, with the warning.
enum command_option_bit : unsigned {
  command_option_now = 1u << 0,     // enable, disable, mask: start or stop the units too
  command_option_marked = 1u << 1,  // reload-or-restart: the units marked for it
  command_option_wait = 1u << 2,    // is-system-running: until it is up, as it is
};

struct command_entry {
  char const *word = nullptr;  // null in the final fallback entry
  command_handler handler = nullptr;
  // The exit status of a call that was skipped: one that names another
  // system, or whose units were all dropped, one of them as not known to
  // korrel or of a type it does not run.
  int skipped_status = 0;
  // The exit status of a call whose units were all dropped as targets.
  int none_kept_status = 0;
  command_kind kind = command_plain;
  unsigned acted_options = 0;  // the command_option_bit options it acts on
  // What --now runs with the units once the handler's steps succeeded (null:
  // none).
  char const *now_subcommand = nullptr;
};

// The named commands in lookup order, then the fallback entry, the one whose
// word is null.
extern command_entry const command_table[];

enum command_line_outcome {
  command_line_run,      // the command line was read to its end
  command_line_help,     // "h" or "help" was seen
  command_line_version,  // "version" was seen
};

// Room for "--", the name of any option row and the NUL.
inline constexpr int command_option_text_size = 24;

struct command_line {
  char const **operands;  // in command-line order, null-terminated
  int operand_count;
  bool ignored;              // an option was accepted and ignored
  unsigned command_options;  // the command_option_bit options given
  // The first option that names another system, as the skip line gives it:
  // the long name of a deciding option (the last of each setting: scope,
  // host, machine, root, image) or of one whose argument is missing
  // ("--host"), or an ambiguous abbreviation as typed ("--h"). Empty: none.
  char other_system[command_option_text_size];
};

// Runs getopt_long over the whole line (optind must be 0 or 1 on entry),
// stopping early at help or version. Options and operands mix in any order,
// whatever the environment says. Sets the runner's dry_run for the option
// "dry-run", status_quiet for "quiet", and every field of *line.
command_line_outcome command_line_parse(int argc, char **argv, command_line *line);

// The entry of a command word: exact match, the entry of the command an old
// spelling stands for, else the fallback.
command_entry const *command_entry_of(char const *word);

// Whether the run ignores an option: one that the parse ignored, or one of
// the command_option_bit options that the command does not act on.
bool command_ignores_options(command_line const *line, command_entry const *command);

// The usage line, which names the manual page, then exit_code.
[[noreturn]] void command_die_pointing_to_manual(int exit_code);
void command_warn_ignored_options();

// The info line for a run that would act on another system; returns the
// command's exit status for that case.
int command_skip_other_system(char const *command_word, command_entry const *command,
                              char const *option);

// The info line that korrel has no units marked for a deferred step: "tavrel
// WORD<option>: nothing is marked on korrel"; returns 0.
int command_nothing_marked(char const *command_word, char const *option);
void command_write_version();
