// Command handlers: each takes the command's own word and the unit list, and
// returns the exit status or ends the process itself. A handler that serves
// several words runs the tool's subcommand of the same name. main() answers
// a call without units before a command that needs units runs, so those
// handlers never get an empty list.
#pragma once

// Set by the command line ("now" with enable, disable or mask): the
// subcommand run with the same units once the enablement steps have
// succeeded; null: none.
extern char const *enablement_now_subcommand;

// The answer "no" of is-enabled (a unit given is not enabled), is-failed
// (none is failed) and is-system-running (when the call was skipped).
inline constexpr int status_answer_no = 1;

// Status queries and listing. A unit dropped as not known to korrel, or of a
// type it does not run, makes is-active and status answer as for an inactive
// unit when every query that ran gave 0, and is-enabled answer no; status
// alone answers nothing, with 0.
int cmd_is_active(char const *word, char const *const *units);
int cmd_status(char const *word, char const *const *units);
int cmd_is_enabled(char const *word, char const *const *units);
int cmd_list_unit_files(char const *word, char const *const *units);
// is-failed writes the words of is-active and answers no; is-system-running
// writes "running" and answers yes.
int cmd_is_failed(char const *word, char const *const *units);
int cmd_is_system_running(char const *word, char const *const *units);

// Lifecycle: start, stop, reload and restart hand over to the tool.
int cmd_hand_over(char const *word, char const *const *units);
int cmd_try_restart(char const *word, char const *const *units);
int cmd_reload_or_restart(char const *word, char const *const *units);
int cmd_try_reload_or_restart(char const *word, char const *const *units);

// Enablement: enable, disable, mask and unmask.
int cmd_apply_enablement(char const *word, char const *const *units);

// The ones that need nothing but the command line. The refused words end the
// process.
int cmd_daemon_reload(char const *word, char const *const *units);
int cmd_nothing_marked(char const *word, char const *const *units);
[[noreturn]] int cmd_refuse(char const *word, char const *const *units);
int cmd_fallback(char const *word, char const *const *units);

// Lifecycle calls into status through these two: its try- commands ask
// status_units_up which units are up, and it writes each unit's word as
// is-active does; status_quiet, set by the command line ("quiet"), keeps
// those words off, as it keeps the status commands' off.
extern bool status_quiet;
// The units whose isup gave 0, in order, duplicates kept, in a new array
// that the caller frees.
char const **status_units_up(char const *const *units);
