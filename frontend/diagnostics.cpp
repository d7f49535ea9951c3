// The program's name in diagnostics and the fatal line for a failed
// system call.
#include "diagnostics.hpp"

extern "C" {
#include <skalibs/strerr.h>
}

char const *PROG = "pellworth";

void pellworth_die_unable(char const *action, char const *object, int exit_code)
{
  char const *pieces[] = {PROG, ": fatal: ", "unable to ", action, object};
  strerr_dievsys(exit_code, pieces, 5);
}
