// permhop: set the file-creation mask from an octal value, then exec the
// rest of the command line in the same process.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <skalibs/exec.h>
#include <skalibs/strerr.h>
}

#include "permhop_value.hpp"

char const *PROG = "permhop";

[[noreturn]] static void permhop_usage()
{
  char const *pieces[] = {PROG, ": usage: ", "umask value prog..."};
  strerr_diev(100, pieces, 3);
}

int main(int argc, char const *const *argv)
{
  if (argc < 3) permhop_usage();
  // Only a leading octal number counts; anything after it is ignored.
  uint32_t mask_value = 0;
  if (!permhop_scan_value(argv[1], &mask_value)) permhop_usage();
  // Passed whole: the kernel keeps only the permission bits.
  umask(static_cast<mode_t>(mask_value));
  // A PATH that names no directory tries nothing and leaves errno alone:
  // that too is a program not found.
  errno = 0;
  exec_ae(argv[2], argv + 2, const_cast<char const *const *>(environ));
  if (!errno) errno = ENOENT;
  char const *pieces[] = {PROG, ": fatal: ", "unable to ", "exec ", argv[2]};
  strerr_dievsys(errno == ENOENT ? 127 : 126, pieces, 5);
}
