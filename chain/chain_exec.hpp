// What the chain loaders share: their exit codes, standard error's buffer,
// the usage line and the exec of the rest of their command line.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

extern "C" {
#include <skalibs/buffer.h>
#include <skalibs/config.h>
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

// Ends the process with the loader's usage line and 100. A loader checks its
// operands, then does its acts in a fixed order, then chain_exec; any
// options it came to take would be read before the operands.
[[noreturn]] inline void chain_die_usage(char const *usage)
{
  char const *pieces[] = {PROG, ": usage: ", usage};
  strerr_diev(chain_exit_usage, pieces, std::size(pieces));
}

// The failures of a PATH candidate after which the search goes on, as a
// shell's does: no file of that name is there (missing, under something that
// is no directory, behind a symbolic link loop, a name too long), or the
// caller may not run it (also a directory of that name, or a PATH directory
// it may not search). Any other failure is the file's own and ends the
// search.
inline constexpr int chain_exec_passed_over[] = {ENOENT, ENOTDIR, ELOOP, ENAMETOOLONG, EACCES};

inline bool chain_exec_passes_over(int error)
{
  for (int passed_over : chain_exec_passed_over) {
    if (error == passed_over) return true;
  }
  return false;
}

// Execs name from each directory of PATH in turn (unset: the default path),
// with argv and the environment. An empty element is skipped, never the
// working directory. Returns only when nothing ran: the error that ended the
// search, else EACCES if a candidate was denied, else ENOENT.
inline int chain_exec_search(char const *name, char const *const *argv)
{
  // The kernel takes no name of PATH_MAX bytes or more: a longer candidate
  // would fail with ENAMETOOLONG, so it is passed over untried.
  static char candidate[PATH_MAX];
  char const *path = getenv("PATH");
  if (!path) path = SKALIBS_DEFAULTPATH;
  size_t name_len = strlen(name);
  int outcome = ENOENT;
  for (;;) {
    size_t dir_len = strcspn(path, ":");
    if (dir_len) {
      int error = ENAMETOOLONG;
      if (dir_len + 1 + name_len < sizeof candidate) {
        memcpy(candidate, path, dir_len);
        candidate[dir_len] = '/';
        memcpy(candidate + dir_len + 1, name, name_len + 1);
        execve(candidate, const_cast<char *const *>(argv), environ);
        error = errno;
      }
      if (!chain_exec_passes_over(error)) return error;
      if (error == EACCES) outcome = EACCES;
    }
    if (!path[dir_len]) return outcome;
    path += dir_len + 1;
  }
}

// Execs argv[0] (searched for in PATH unless it holds a "/") with argv and
// the environment; when that fails, ends the process as a shell does for a
// program that cannot be run: 127 when none was found, else 126.
[[noreturn]] inline void chain_exec(char const *const *argv)
{
  char const *name = argv[0];
  // No file has an empty name: searched for in PATH, it would name the
  // directories themselves.
  int error = ENOENT;
  if (strchr(name, '/')) {
    execve(name, const_cast<char *const *>(argv), environ);
    error = errno;
  } else if (*name) {
    error = chain_exec_search(name, argv);
  }
  errno = error;
  char const *pieces[] = {PROG, ": fatal: ", "unable to ", "exec ", name};
  strerr_dievsys(error == ENOENT ? chain_exit_not_found : chain_exit_not_runnable, pieces,
                 std::size(pieces));
}
