// The program's name in diagnostics, standard error's buffer, the fatal line
// for a failed system call or allocation and the usage line of a command.
#include "diagnostics.hpp"

#include <climits>
#include <iterator>

extern "C" {
#include <skalibs/alloc.h>
#include <skalibs/buffer.h>
#include <skalibs/strerr.h>
}

// Fixed, not taken from argv[0]: called as tavrel or by any other name, the
// program begins its diagnostics with "pellworth", and callers and tests
// rely on that name to match them.
char const *PROG = "pellworth";

// A whole line of PIPE_BUF bytes (a circular buffer keeps one byte free).
static char pellworth_stderr_storage[PIPE_BUF + 1];

void pellworth_stderr_init()
{
  buffer_init(buffer_2, &buffer_write, 2, pellworth_stderr_storage,
              sizeof pellworth_stderr_storage);
}

void pellworth_die_unable(char const *action, char const *object, int exit_code)
{
  char const *pieces[] = {PROG, ": fatal: ", "unable to ", action, object};
  strerr_dievsys(exit_code, pieces, std::size(pieces));
}

void *pellworth_alloc(size_t bytes, char const *what)
{
  void *memory = alloc(bytes);
  if (!memory) pellworth_die_unable("allocate ", what);
  return memory;
}

void pellworth_require_units(char const *word, char const *const *units)
{
  if (units[0]) return;
  char const *pieces[] = {PROG, ": usage: ", "tavrel ", word, " <unit> [<unit>...]"};
  strerr_diev(pellworth_exit_usage, pieces, std::size(pieces));
}
