#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace kc
{
namespace
{

std::vector<std::string> build_env(run_options const &options)
{
  std::vector<std::string> env;
  for (char **entry = environ; *entry; ++entry) {
    std::string item = *entry;
    std::string key = item.substr(0, item.find('='));
    bool dropped = false;
    for (auto const &name : options.env_unset) dropped |= (name == key);
    for (auto const &kv : options.env_set) dropped |= (kv.first == key);
    if (!dropped) env.push_back(item);
  }
  for (auto const &kv : options.env_set) env.push_back(kv.first + "=" + kv.second);
  return env;
}

std::vector<char *> c_vector(std::vector<std::string> &strings)
{
  std::vector<char *> pointers;
  for (auto &s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What the child does between its start and the exec.
struct exec_plan {
  char **argv;
  char **envp;
  stream how[3];  // descriptors 0, 1 and 2
  int ends[3];    // the child's end of each one's pipe
  char const *cwd;
  bool ignore_sigchld;
  bool change_user;
  uid_t uid;
  gid_t gid;
};

// In the child: makes descriptor fd what the plan asks for.
void wire(int fd, stream how, int pipe_end)
{
  if (how == stream::pipe || how == stream::broken) {
    dup2(pipe_end, fd);
    return;
  }
  close(fd);
  if (how == stream::closed) return;
  int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  if (null_fd == fd || null_fd < 0) return;
  dup2(null_fd, fd);
  close(null_fd);
}

[[noreturn]] void exec_child(exec_plan const &plan)
{
  for (int fd = 0; fd < 3; ++fd) wire(fd, plan.how[fd], plan.ends[fd]);
  // Raw system calls: the C library's would act on this process's other
  // threads too, and this child shares their memory. The groups go first,
  // while the child still may change them.
  if (plan.change_user &&
      (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setgid, plan.gid) != 0 ||
       syscall(SYS_setuid, plan.uid) != 0)) {
    _exit(123);
  }
  if (plan.cwd && chdir(plan.cwd) != 0) _exit(125);
  // A handler of this process must not run in the child, which shares its
  // memory: every signal not ignored goes back to its default while all are
  // blocked, before the mask is emptied for the program.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action = {};
    if (sigaction(sig, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = SIG_DFL;
    sigaction(sig, &action, nullptr);
  }
  signal(SIGPIPE, SIG_DFL);
  if (plan.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (std::strchr(plan.argv[0], '/')) {
    execve(plan.argv[0], plan.argv, plan.envp);
  } else {
    environ = plan.envp;  // for the PATH that execvp searches
    execvp(plan.argv[0], plan.argv);
  }
  _exit(124);
}

// The child borrows this process's memory until it execs (vfork), as
// posix_spawn does: no copy of the address space is made, nor torn down at
// the exec in the child's CPU time, which the benchmark counts. The child
// changes nothing here but environ, which the caller puts back.
__attribute__((noinline)) pid_t spawn(exec_plan const &plan)
{
  sigset_t all, own;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &own);
  pid_t pid = vfork();
  if (pid == 0) exec_child(plan);
  int spawn_errno = errno;
  sigprocmask(SIG_SETMASK, &own, nullptr);
  errno = spawn_errno;
  return pid;
}

void close_fd(int &fd)
{
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads both output pipes until each reaches its end. With a deadline (not
// 0), the child is killed with SIGKILL once it has passed.
void read_output(child &c, long deadline_us)
{
  while (c.out_fd >= 0 || c.err_fd >= 0) {
    pollfd fds[2];
    int count = 0;
    if (c.out_fd >= 0) fds[count++] = {c.out_fd, POLLIN, 0};
    if (c.err_fd >= 0) fds[count++] = {c.err_fd, POLLIN, 0};
    int wait_ms = -1;
    if (deadline_us) {
      long left_ms = (deadline_us - now_us()) / 1000;
      if (left_ms <= 0) {
        kill(c.pid, SIGKILL);
        c.result.timed_out = true;
        close_fd(c.out_fd);
        close_fd(c.err_fd);
        return;
      }
      wait_ms = static_cast<int>(left_ms);
    }
    int ready = poll(fds, count, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    check(ready >= 0, "poll");
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      bool is_out = fds[i].fd == c.out_fd;
      char chunk[65536];
      ssize_t r = read(fds[i].fd, chunk, sizeof chunk);
      if (r > 0) {
        (is_out ? c.result.out : c.result.err).append(chunk, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      close_fd(is_out ? c.out_fd : c.err_fd);
    }
  }
}

// Reaps the child if it has ended (flags 0: waits for that) and fills in its
// status and times; false while it runs.
bool reap(child &c, int flags)
{
  int status = 0;
  rusage usage{};
  pid_t r;
  while ((r = wait4(c.pid, &status, flags, &usage)) < 0) check(errno == EINTR, "wait4");
  if (r == 0) return false;
  c.reaped = true;
  run_result &result = c.result;
  result.ended_us = now_us();
  result.elapsed_us = result.ended_us - c.started_us;
  result.cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                  usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return true;
}

}  // namespace

child::child(child &&other) noexcept
    : pid(other.pid),
      reaped(other.reaped),
      result(std::move(other.result)),
      out_fd(other.out_fd),
      err_fd(other.err_fd),
      started_us(other.started_us),
      timeout_ms(other.timeout_ms)
{
  other.pid = -1;
  other.out_fd = other.err_fd = -1;
}

child::~child()
{
  if (pid > 0 && !reaped) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  }
  close_fd(out_fd);
  close_fd(err_fd);
}

child start(std::vector<std::string> const &argv_in, run_options const &options)
{
  std::vector<std::string> argv = argv_in;
  std::vector<std::string> env = build_env(options);
  std::vector<char *> c_argv = c_vector(argv);
  std::vector<char *> c_env = c_vector(env);

  // One pipe per descriptor that is one; [0] is the read end.
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  exec_plan plan{c_argv.data(),
                 c_env.data(),
                 {options.in, options.out, options.err},
                 {},
                 options.cwd.empty() ? nullptr : options.cwd.c_str(),
                 options.ignore_sigchld,
                 !options.user.empty(),
                 0,
                 0};
  if (plan.change_user) {
    errno = 0;
    passwd const *user = getpwnam(options.user.c_str());
    if (!user && !errno) errno = ENOENT;
    check(user != nullptr, "getpwnam");
    plan.uid = user->pw_uid;
    plan.gid = user->pw_gid;
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (plan.how[fd] == stream::pipe || plan.how[fd] == stream::broken) {
      check(pipe2(pipes[fd], O_CLOEXEC) == 0, "pipe");
    }
    plan.ends[fd] = pipes[fd][fd == 0 ? 0 : 1];
    // Gone before the child can write: nothing reads this pipe.
    if (plan.how[fd] == stream::broken) close_fd(pipes[fd][fd == 0 ? 1 : 0]);
  }

  child c;
  c.timeout_ms = options.timeout_ms;
  c.started_us = now_us();
  char **own_environ = environ;
  c.pid = spawn(plan);
  environ = own_environ;
  check(c.pid >= 0, "vfork");
  c.result.pid = c.pid;
  // The child holds the only end of its standard input pipe, which so reads
  // end of file at once.
  close_fd(pipes[0][0]);
  close_fd(pipes[0][1]);
  close_fd(pipes[1][1]);
  close_fd(pipes[2][1]);
  c.out_fd = pipes[1][0];
  c.err_fd = pipes[2][0];
  return c;
}

run_result finish(child &c)
{
  if (!c.reaped) {
    // A descendant may keep the pipes open after the child ended; this waits
    // for them all, and the reap reaps only the child.
    read_output(c, c.timeout_ms > 0 ? c.started_us + c.timeout_ms * 1000L : 0);
    reap(c, 0);
  }
  read_output(c, 0);
  return c.result;
}

run_result run(std::vector<std::string> const &argv, run_options const &options)
{
  child c = start(argv, options);
  return finish(c);
}

bool wait_exit(child &c, int timeout_ms)
{
  long deadline = now_us() + timeout_ms * 1000L;
  while (!c.reaped && !reap(c, WNOHANG)) {
    if (now_us() >= deadline) return false;
    sleep_us(1000);
  }
  read_output(c, 0);  // the child is gone: the pipes read to their end at once
  return true;
}

child &finish_first(child &a, child &b)
{
  for (;;) {
    for (child *c : {&a, &b}) {
      if (c->reaped) {
        finish(*c);
        return *c;
      }
    }
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
      check(errno == EINTR, "waitid");
      continue;
    }
    if (info.si_pid == a.pid || info.si_pid == b.pid) {
      child &ended = info.si_pid == a.pid ? a : b;
      reap(ended, 0);
      finish(ended);
      return ended;
    }
    while (waitpid(info.si_pid, nullptr, 0) < 0 && errno == EINTR) {}
  }
}

namespace
{

// Whether the number in /proc/PID/syscall is one of the descriptor waits.
bool in_descriptor_wait(std::string const &syscall_line)
{
  char *end = nullptr;
  long number = std::strtol(syscall_line.c_str(), &end, 10);
  if (end == syscall_line.c_str()) return false;  // "running" or empty
  long const waits[] = {
#ifdef SYS_poll
      SYS_poll,
#endif
#ifdef SYS_select
      SYS_select,
#endif
      SYS_ppoll, SYS_pselect6};
  for (long w : waits) {
    if (number == w) return true;
  }
  return false;
}

// The first child of pid, or -1.
pid_t first_child_of(pid_t pid)
{
  std::string list =
      read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  char *end = nullptr;
  long child = std::strtol(list.c_str(), &end, 10);
  return end == list.c_str() ? -1 : static_cast<pid_t>(child);
}

enum wait_seen { not_waiting, waiting, settled };

// Whether pid runs comm and sleeps in a descriptor wait; settled when this
// kernel has no syscall file and pid merely sleeps.
wait_seen descriptor_wait(pid_t pid, std::string const &comm)
{
  std::string proc = "/proc/" + std::to_string(pid);
  if (!comm.empty() && read_file(proc + "/comm") != comm + "\n") return not_waiting;
  std::string line = read_file(proc + "/syscall");
  if (!line.empty()) return in_descriptor_wait(line) ? waiting : not_waiting;
  std::string stat = read_file(proc + "/stat");
  size_t paren = stat.rfind(')');
  if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S') {
    return settled;
  }
  return not_waiting;
}

}  // namespace

bool blocked_now(child const &c, bool first_child)
{
  if (c.reaped) return false;
  pid_t target = first_child ? first_child_of(c.pid) : c.pid;
  return target > 0 && descriptor_wait(target, "") != not_waiting;
}

bool wait_blocked(child &c, std::string const &comm, int timeout_ms, bool first_child)
{
  long deadline = now_us() + timeout_ms * 1000L;
  while (!wait_exit(c, 0)) {
    pid_t target = first_child ? first_child_of(c.pid) : c.pid;
    wait_seen seen = target > 0 ? descriptor_wait(target, comm) : not_waiting;
    if (seen == waiting) return true;
    if (seen == settled) {
      // No syscall file on this kernel: settle for a sleeping process and a
      // moment for it to reach its wait.
      sleep_us(150000);
      return !wait_exit(c, 0);
    }
    if (now_us() >= deadline) return false;
    sleep_us(1000);
  }
  return false;
}

long now_us()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000L + ts.tv_nsec / 1000;
}

void sleep_us(long us)
{
  timespec ts{us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

void check(bool ok, char const *what)
{
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

std::string program_path(std::string const &program_name)
{
  if (char const *installed = std::getenv("KC_INSTALLED_BIN"); installed && *installed) {
    // "program=command" for each program installed under a command name of
    // its own, from the program list.
    std::string command = program_name;
    std::istringstream pairs(KC_COMMAND_NAMES);
    for (std::string pair; pairs >> pair;) {
      if (pair.starts_with(program_name + "=")) command = pair.substr(program_name.size() + 1);
    }
    return std::string(installed) + "/" + command;
  }
  return std::string(KC_BIN_DIR) + "/" + program_name;
}

std::string make_temp_dir()
{
  char const *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kc-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  check(mkdtemp(buf.data()) != nullptr, "mkdtemp");
  return buf.data();
}

void remove_tree(std::string const &path)
{
  if (path.empty() || path == "/") return;
  run({"rm", "-rf", "--", path});
}

std::string read_file(std::string const &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(std::string const &path, std::string const &content, int mode)
{
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    check(static_cast<bool>(out), "write");
  }
  check(chmod(path.c_str(), static_cast<mode_t>(mode)) == 0, "chmod");
}

}  // namespace kc
