// What the chain loaders share: their exit codes, standard error's buffer
// and the exec of the rest of their command line.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <climits>

extern "C" {
#include <skalibs/buffer.h>
#include <skalibs/exec.h>
#include <skalibs/strerr.h>
}

inline constexpr int chain_exit_usage = 100;
inline constexpr int chain_exit_system = 111;
inline constexpr int chain_exit_not_runnable = 126;  // found, the exec failed
inline constexpr int chain_exit_not_found = 127;     // no program to exec

// Gives standard error's buffer room for a whole line of PIPE_BUF bytes (a
// circular buffer keeps one byte free), so a diagnostic up to that size
// leaves in one write, which a pipe shared with other writers keeps whole.
inline void chain_stderr_init()
{
  static char storage[PIPE_BUF + 1];
  buffer_init(buffer_2, &buffer_write, 2, storage, sizeof storage);
}

// Execs argv[0] (looked up in PATH unless it holds a "/") with argv and
// the environment; when that fails, ends the process as a shell does for
// a program that cannot be run.
[[noreturn]] inline void chain_exec(char const *const *argv)
{
  // A PATH that names no directory tries nothing and leaves errno alone:
  // that too is a program not found. So is an empty name, which no file
  // has: looked up in PATH, it would name the directories themselves.
  errno = 0;
  if (argv[0][0]) exec_ae(argv[0], argv, const_cast<char const *const *>(environ));
  if (!errno) errno = ENOENT;
  char const *pieces[] = {PROG, ": fatal: ", "unable to ", "exec ", argv[0]};
  strerr_dievsys(errno == ENOENT ? chain_exit_not_found : chain_exit_not_runnable, pieces, 5);
}
