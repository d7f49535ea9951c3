// The floor of the front end's work, for its benchmark: the same children of
// the control tool that tavrel starts, started with vfork and execve and
// waited for, with nothing else around them. The tool is looked up in PATH
// once.
//   kc_frontend_floor calls N   "tolvex listall" read to the end through a
//                               pipe, then "tolvex isup u1" .. "u<N>", one
//                               child at a time
//   kc_frontend_floor drain     only "tolvex listall" read to the end
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace
{

std::string tool;

bool find_tool()
{
  char const *path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) {
      std::string candidate = rest.substr(start, end - start) + "/tolvex";
      if (access(candidate.c_str(), X_OK) == 0) {
        tool = candidate;
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

int wait_for(pid_t pid)
{
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child only moves its output onto the pipe (when there is one) and
// execs.
pid_t start(char *const *argv, int stdout_fd)
{
  pid_t pid = vfork();
  if (pid == 0) {
    if (stdout_fd >= 0) dup2(stdout_fd, 1);
    execve(tool.c_str(), argv, environ);
    _exit(127);
  }
  return pid;
}

int drain_listall()
{
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 111;
  char arg0[] = "tolvex", arg1[] = "listall";
  char *argv[] = {arg0, arg1, nullptr};
  pid_t pid = start(argv, fds[1]);
  close(fds[1]);
  if (pid < 0) return 111;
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
  pid_t pid = start(argv, -1);
  return pid < 0 ? 111 : wait_for(pid);
}

}  // namespace

int main(int argc, char **argv)
{
  if (!find_tool()) {
    std::fprintf(stderr, "kc_frontend_floor: tolvex not found in PATH\n");
    return 111;
  }
  if (argc >= 2 && !std::strcmp(argv[1], "drain")) return drain_listall();
  if (argc >= 3 && !std::strcmp(argv[1], "calls")) {
    int code = drain_listall();
    for (int index = 1, count = std::atoi(argv[2]); index <= count && !code; ++index) {
      code = run_isup(index);
    }
    return code;
  }
  std::fprintf(stderr, "usage: kc_frontend_floor calls N | drain\n");
  return 100;
}
