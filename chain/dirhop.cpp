// dirhop: change the working directory, then exec the rest of the command
// line in the same process.
#include <unistd.h>

#include <iterator>

extern "C" {
#include <skalibs/strerr.h>
}

#include "chain_exec.hpp"

char const *PROG = "dirhop";

// Names cd, the shell command that dirhop replaces in run scripts, not
// dirhop: scripts and logs match this line as it stands.
static constexpr char const dirhop_usage[] = "cd path prog...";

int main(int argc, char const *const *argv)
{
  chain_stderr_init();
  if (argc < 3) chain_die_usage(dirhop_usage);
  char const *path = argv[1];
  if (chdir(path) == -1) {
    char const *pieces[] = {PROG, ": fatal: ", "unable to ", "chdir to ", path};
    strerr_dievsys(chain_exit_system, pieces, std::size(pieces));
  }
  // The directory is already changed, so a relative prog (or a relative PATH
  // entry) resolves in the new directory.
  chain_exec(argv + 2);
}
