// dirhop: change the working directory, then exec the rest of the
// command line in the same process.
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <skalibs/exec.h>
#include <skalibs/strerr.h>
}

char const *PROG = "dirhop";

static constexpr char const dirhop_usage[] = "cd path prog...";

int main(int argc, char const *const *argv)
{
  if (argc < 3) {
    char const *pieces[] = {PROG, ": usage: ", dirhop_usage};
    strerr_diev(100, pieces, 3);
  }
  char const *path = argv[1];
  if (chdir(path) == -1) {
    char const *pieces[] = {PROG, ": fatal: ", "unable to ", "chdir to ", path};
    strerr_dievsys(111, pieces, 5);
  }
  // The directory is already changed, so a relative prog (or a relative
  // PATH entry) resolves in the new directory.
  // A PATH that names no directory tries nothing and leaves errno alone:
  // that too is a program not found.
  errno = 0;
  exec_ae(argv[2], argv + 2, const_cast<char const *const *>(environ));
  if (!errno) errno = ENOENT;
  char const *pieces[] = {PROG, ": fatal: ", "unable to ", "exec ", argv[2]};
  strerr_dievsys(errno == ENOENT ? 127 : 126, pieces, 5);
}
