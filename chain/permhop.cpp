// permhop: set the file-creation mask from an octal value, then exec the
// rest of the command line in the same process.
#include <sys/stat.h>

#include <cstdint>

extern "C" {
#include <skalibs/strerr.h>
}

#include "chain_exec.hpp"
#include "permhop_value.hpp"

char const *PROG = "permhop";

[[noreturn]] static void permhop_usage()
{
  // Names umask, the shell command that permhop replaces in run scripts, not
  // permhop: scripts and logs match this line as it stands.
  char const *pieces[] = {PROG, ": usage: ", "umask value prog..."};
  strerr_diev(chain_exit_usage, pieces, 3);
}

int main(int argc, char const *const *argv)
{
  chain_stderr_init();
  if (argc < 3) permhop_usage();
  // Octal digits and nothing else: a suffix could mean another mask.
  uint32_t mask_value = 0;
  if (!permhop_scan_value(argv[1], &mask_value)) permhop_usage();
  // Passed whole: the kernel keeps only the permission bits.
  umask(static_cast<mode_t>(mask_value));
  chain_exec(argv + 2);
}
