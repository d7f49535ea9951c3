// A tiny program that reports, one "key=value" line each on standard output,
// what it inherited: its pid and parent pid, working directory,
// file-creation mask and arguments. Tests run it through the chain loaders
// to see what they changed and that they exec'd in place.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

int main(int argc, char **argv)
{
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  mode_t mask = umask(0);
  std::printf("pid=%d\nppid=%d\ncwd=%s\numask=%04o\n", static_cast<int>(getpid()),
              static_cast<int>(getppid()), cwd, static_cast<unsigned>(mask));
  for (int i = 0; i < argc; ++i) std::printf("argv[%d]=%s\n", i, argv[i]);
  return 0;
}
