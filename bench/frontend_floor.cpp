// The floor of the front end's work, for its benchmark: the same children
// of the control tool that tavrel starts, started and waited for with
// nothing else around them.
//   kc_frontend_floor calls N   "tolvex listall" read to the end through a
//                               pipe, then "tolvex isup u1" .. "u<N>", one
//                               child at a time
//   kc_frontend_floor drain     only "tolvex listall" read to the end
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace
{

int wait_for(pid_t pid)
{
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int drain_listall()
{
  int fds[2];
  if (pipe(fds) != 0) return 111;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  char arg0[] = "tolvex", arg1[] = "listall";
  char *argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "tolvex", &actions, nullptr, argv, environ) != 0) return 111;
  close(fds[1]);
  static char chunk[4096];
  while (read(fds[0], chunk, sizeof chunk) > 0) {}
  close(fds[0]);
  return wait_for(pid);
}

int run_isup(int index)
{
  std::string unit = "u" + std::to_string(index);
  char arg0[] = "tolvex", arg1[] = "isup";
  char *argv[] = {arg0, arg1, unit.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "tolvex", nullptr, nullptr, argv, environ) != 0) return 111;
  return wait_for(pid);
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc >= 2 && !std::strcmp(argv[1], "drain")) return drain_listall();
  if (argc >= 3 && !std::strcmp(argv[1], "calls")) {
    int code = drain_listall();
    for (int index = 1, count = std::atoi(argv[2]); index <= count && !code; ++index)
      code = run_isup(index);
    return code;
  }
  std::fprintf(stderr, "usage: kc_frontend_floor calls N | drain\n");
  return 100;
}
