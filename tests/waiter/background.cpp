/*
 * Runs a program in the background with its two outputs on pipes, and tells when it has ended or
 * gone to sleep waiting on descriptors. The constructor forks and execs; the waiting methods then
 * poll about once a millisecond, with waitpid for the end and files under /proc for the sleep.
 * Whichever wait notices the end goes through collect, which records the status and time and
 * drains the pipes. The reaped_ flag ties these together: once it is set, the pid is neither
 * waited for nor killed again.
 */
#include "background.hpp"

#include <fcntl.h>
#include <signal.h>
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

namespace kc
{
namespace
{

void sleep_ms(int ms)
{
  // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep stores the time left in ts, so
  // the loop sleeps only the remainder.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

// A file that cannot be opened gives an empty string, which descriptor_wait takes as the sign to
// fall back to the stat file.
std::string slurp(std::string const &path)
{
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Whether the number in /proc/PID/syscall is one of the descriptor waits.
bool in_descriptor_wait(std::string const &syscall_line)
{
  char *end = nullptr;
  long number = std::strtol(syscall_line.c_str(), &end, 10);
  if (end == syscall_line.c_str()) return false;  // "running" or empty
  // Some architectures have no poll or select system call, only the ppoll and pselect6 forms,
  // hence the conditions.
  long const waits[] = {
#ifdef SYS_poll
      SYS_poll,
#endif
#ifdef SYS_select
      SYS_select,
#endif
      SYS_ppoll, SYS_pselect6};
  for (long w : waits)
    if (number == w) return true;
  return false;
}

// Reads until end of file, which comes only when every copy of the write end is closed. An
// interrupted read is retried; another error ends the loop with what was read so far.
std::string drain(int fd)
{
  std::string data;
  char chunk[4096];
  ssize_t r;
  while ((r = read(fd, chunk, sizeof chunk)) > 0 || (r < 0 && errno == EINTR))
    if (r > 0) data.append(chunk, static_cast<size_t>(r));
  return data;
}

}  // namespace

long monotonic_us()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000L + ts.tv_nsec / 1000;
}

background_run::background_run(std::vector<std::string> const &argv,
                               std::vector<std::pair<std::string, std::string>> const &env_set)
{
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes on 1 and
  // 2 lack the flag and survive the exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  std::vector<std::string> args = argv;
  std::vector<char *> c_argv;
  for (auto &a : args) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  started_us_ = monotonic_us();
  pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Set before execvp, so a PATH given here also decides where the program is found.
    for (auto const &kv : env_set) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    execvp(c_argv[0], c_argv.data());
    _exit(124);
  }
  // While this process held a write end, drain would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

background_run::~background_run()
{
  if (!reaped_ && pid > 0) {
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void background_run::collect(int status)
{
  reaped_ = true;
  elapsed_us = monotonic_us() - started_us_;
  if (WIFEXITED(status)) exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal = WTERMSIG(status);
  // The process is gone, so both pipes read to their end at once.
  out = drain(out_fd_);
  err = drain(err_fd_);
}

bool background_run::wait_exit(int timeout_ms)
{
  if (reaped_) return true;
  // The deadline is checked after waitpid, so a timeout of 0 still looks once, without sleeping;
  // wait_blocked_in relies on that.
  long deadline = monotonic_us() + timeout_ms * 1000L;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      collect(status);
      return true;
    }
    if (monotonic_us() >= deadline) return false;
    sleep_ms(1);
  }
}

namespace
{

// The first child of pid, or -1.
pid_t first_child(pid_t pid)
{
  std::string list =
      slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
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
  if (!comm.empty() && slurp(proc + "/comm") != comm + "\n") return not_waiting;
  std::string line = slurp(proc + "/syscall");
  if (!line.empty()) return in_descriptor_wait(line) ? waiting : not_waiting;
  std::string stat = slurp(proc + "/stat");
  // A process name may itself contain a parenthesis, so the last one counts: in "42 (a) b) S" it
  // is at 8, and the state letter at 10.
  size_t paren = stat.rfind(')');
  if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S')
    return settled;
  return not_waiting;
}

}  // namespace

bool background_run::blocked_now(bool child) const
{
  pid_t target = child ? first_child(pid) : pid;
  return target > 0 && descriptor_wait(target, "") != not_waiting;
}

bool background_run::wait_child_blocked(std::string const &comm, int timeout_ms)
{
  return wait_blocked_in(true, comm, timeout_ms);
}

bool background_run::wait_blocked(std::string const &comm, int timeout_ms)
{
  return wait_blocked_in(false, comm, timeout_ms);
}

bool background_run::wait_blocked_in(bool child, std::string const &comm, int timeout_ms)
{
  long deadline = monotonic_us() + timeout_ms * 1000L;
  // Each round first reaps a child that has ended, so a false return may leave the results already
  // collected.
  while (!wait_exit(0)) {
    pid_t target = child ? first_child(pid) : pid;
    wait_seen seen = target > 0 ? descriptor_wait(target, comm) : not_waiting;
    if (seen == waiting) return true;
    if (seen == settled) {
      // No syscall file on this kernel: settle for a sleeping process and
      // a moment for it to reach its wait.
      sleep_ms(150);
      return !wait_exit(0);
    }
    if (monotonic_us() >= deadline) return false;
    sleep_ms(1);
  }
  return false;
}

}  // namespace kc
