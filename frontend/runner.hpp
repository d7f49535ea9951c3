// Running the control tool: exec it in place, or spawn it and wait.
#pragma once

// Non-zero after the option "dry-run": exec_tool and run_tool print the call
// instead of making it.
extern int dry_run;

// The answers of tolvex that the front end acts on, besides 0.
inline constexpr int tool_answer_disabled = 1;       // isenabled: the unit is disabled
inline constexpr int tool_answer_cannot_reload = 2;  // reload: the unit cannot reload
inline constexpr int tool_answer_inactive = 3;       // isup: the unit is down
inline constexpr int tool_answer_deferred = 111;     // a step put off for a boot transition

// {"tolvex", subcommand, units..., null}, newly allocated; strings borrowed.
char const **tool_argv(char const *subcommand, char const *const *units);

// Replaces the process with the tool; in dry-run mode prints the line and
// exits 0. When the exec fails, ends the process with 127 if there was no
// file to run, else 126.
[[noreturn]] void exec_tool(char const *subcommand, char const *const *units);

// Runs the tool as a child and returns child_exit_code of its status; in
// dry-run mode prints the line and returns 0.
int run_tool(char const *subcommand, char const *const *units);

// Statuses from this one up fold into it; a signal adds its number to it.
inline constexpr int child_exit_ceiling = 128;

// 0 to 127 as the child exited, 128 for any status of 128 or more, and 128
// plus the signal number for a child killed by a signal.
int child_exit_code(int wait_status);

// The empty unit list, for subcommands that take no unit.
extern char const *const tool_no_units[];
