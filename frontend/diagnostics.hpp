// What the whole front end shares about ending the process: its own exit
// codes, the fatal line for a failed system call or allocation and the usage
// line of a command that names no unit. Diagnostics begin with PROG,
// "pellworth", whatever name the program was called by.
#pragma once

#include <cstddef>

// The front end's own exit codes. Every other status comes from tolvex.
inline constexpr int pellworth_exit_refused = 1;           // a refused word, not carried out
inline constexpr int pellworth_exit_usage = 100;           // wrong usage
inline constexpr int pellworth_exit_system_failure = 111;  // a system call or listall failed
inline constexpr int pellworth_exit_not_runnable = 126;    // tolvex found, the exec failed
inline constexpr int pellworth_exit_not_found = 127;       // no tolvex to exec

// Gives standard error's buffer room for a whole line of PIPE_BUF bytes, so
// that a line up to that size leaves in one write, which a pipe shared with
// other writers (parallel hooks, tolvex) keeps whole. Called first thing.
void pellworth_stderr_init();

// "PROG: fatal: unable to <action><object>: <errno text>", then exit_code.
[[noreturn]] void pellworth_die_unable(char const *action, char const *object,
                                       int exit_code = pellworth_exit_system_failure);

// bytes of memory from skalibs' alloc, never null. When alloc fails: "PROG:
// fatal: unable to allocate <what>: <errno text>", then exit 111.
void *pellworth_alloc(size_t bytes, char const *what);

// Ends the process with the usage line of the command word if the unit list
// is empty.
void pellworth_require_units(char const *word, char const *const *units);
