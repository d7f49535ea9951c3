#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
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

long now_us()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000L + ts.tv_nsec / 1000;
}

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

void check(bool ok, char const *what)
{
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

run_result run(std::vector<std::string> const &argv_in, run_options const &options)
{
  std::vector<std::string> argv = argv_in;
  std::vector<std::string> env = build_env(options);
  std::vector<char *> c_argv = c_vector(argv);
  std::vector<char *> c_env = c_vector(env);

  int out_pipe[2], err_pipe[2], in_pipe[2];
  check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
  check(pipe2(in_pipe, O_CLOEXEC) == 0, "pipe");

  run_result result;
  long started = now_us();
  pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    // Child: wire up or close the standard descriptors, then exec.
    if (options.close_stdin)
      close(0);
    else
      dup2(in_pipe[0], 0);
    if (options.close_stdout)
      close(1);
    else
      dup2(out_pipe[1], 1);
    if (options.close_stderr)
      close(2);
    else
      dup2(err_pipe[1], 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (options.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
    if (argv[0].find('/') != std::string::npos) {
      execve(c_argv[0], c_argv.data(), c_env.data());
    } else {
      environ = c_env.data();
      execvp(c_argv[0], c_argv.data());
    }
    _exit(124);
  }
  result.pid = pid;
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);

  // Feed standard input and drain both outputs without blocking on either.
  size_t stdin_written = 0;
  int in_fd = in_pipe[1];
  if (options.stdin_data.empty()) {
    close(in_fd);
    in_fd = -1;
  } else
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  long deadline = started + static_cast<long>(options.timeout_ms) * 1000;
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    long left_ms = (deadline - now_us()) / 1000;
    if (left_ms <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    int ready = poll(fds, count, static_cast<int>(left_ms));
    if (ready < 0 && errno == EINTR) continue;
    check(ready >= 0, "poll");
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, options.stdin_data.data() + stdin_written,
                          options.stdin_data.size() - stdin_written);
        if (w > 0) stdin_written += static_cast<size_t>(w);
        if (w < 0 || stdin_written == options.stdin_data.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char chunk[65536];
      ssize_t r = read(fds[i].fd, chunk, sizeof chunk);
      std::string &sink = (fds[i].fd == out_fd) ? result.out : result.err;
      if (r > 0) {
        sink.append(chunk, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (fds[i].fd == out_fd) {
        close(out_fd);
        out_fd = -1;
      } else {
        close(err_fd);
        err_fd = -1;
      }
    }
  }
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  if (in_fd >= 0) close(in_fd);

  int status = 0;
  // A descendant may keep the pipes open after the child ended; the loop
  // above waits for them all, and the wait below reaps only the child.
  while (waitpid(pid, &status, 0) < 0) { check(errno == EINTR, "waitpid"); }
  result.elapsed_us = now_us() - started;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string program_path(std::string const &program_name)
{
  if (char const *installed = std::getenv("KC_INSTALLED_BIN"); installed && *installed) {
    std::string command = program_name;
    if (program_name == "pellworth") command = "tavrel";
    if (program_name == "fennick") command = "quillet";
    return std::string(installed) + "/" + command;
  }
  char const *build_bin = std::getenv("KC_BUILD_BIN");
  std::string dir = (build_bin && *build_bin) ? build_bin : KC_DEFAULT_BUILD_BIN;
  return dir + "/" + program_name;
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
