// Measures tarnlight in network namespaces of its own, beside a shell loop
// that polls `ip link show`, and prints one "key value" line per figure for
// bench-waiter.sh to put in its table. Every measurement first moves this
// process into a fresh namespace, so the veth links it makes vanish with it.
//
//   kc_waiter_bench [-n RUNS] [-i IDLE_SECONDS] TARNLIGHT
//
// latency: from `ip link set X up` returning to the waiter's exit (the
//   driver reaps whichever child ends first, so a negative figure means the
//   waiter ended before ip returned);
// idle: wake-ups and CPU time of a waiting tarnlight, CPU share of the loop;
// scale: 100 and 1000 veth interfaces brought up by one `ip -batch`;
// overflow: the same with -k 4096.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace
{

char const *tarnlight_path = nullptr;

double now_us()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void sleep_us(long us)
{
  timespec ts{us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

[[noreturn]] void die(std::string const &what)
{
  std::fprintf(stderr, "kc_waiter_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(111);
}

std::string slurp(std::string const &path)
{
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

struct child {
  pid_t pid = -1;
  int err_fd = -1;  // read end of its standard error, or -1
};

// Starts argv with standard input and output on /dev/null; standard error
// goes to a pipe when capture is set, else to /dev/null.
child start(std::vector<std::string> const &argv, bool capture = false)
{
  std::vector<std::string> args = argv;
  std::vector<char *> c_argv;
  for (auto &a : args) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  child c;
  int fds[2] = {-1, -1};
  if (capture) {
    if (pipe2(fds, O_CLOEXEC) != 0) die("pipe");
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (posix_spawnp(&c.pid, c_argv[0], &actions, nullptr, c_argv.data(), environ) != 0)
    die("spawn " + argv[0]);
  posix_spawn_file_actions_destroy(&actions);
  if (capture) {
    close(fds[1]);
    c.err_fd = fds[0];
  }
  return c;
}

std::string drain(int fd)
{
  std::string data;
  char chunk[4096];
  ssize_t r;
  while ((r = read(fd, chunk, sizeof chunk)) > 0 || (r < 0 && errno == EINTR))
    if (r > 0) data.append(chunk, static_cast<size_t>(r));
  close(fd);
  return data;
}

int wait_status(pid_t pid, rusage *usage = nullptr)
{
  int status = 0;
  while (wait4(pid, &status, 0, usage) < 0)
    if (errno != EINTR) die("wait");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void must(std::vector<std::string> const &argv)
{
  child c = start(argv);
  if (wait_status(c.pid) != 0) {
    errno = 0;
    die(argv[0] + " " + argv[1] + " " + argv[2] + " failed");
  }
}

void fresh_namespace()
{
  if (unshare(CLONE_NEWNET) != 0) die("unshare(CLONE_NEWNET)");
}

// Waits until pid runs tarnlight and sleeps in a descriptor wait.
bool wait_blocked(pid_t pid, double timeout_us)
{
  std::string proc = "/proc/" + std::to_string(pid);
  double deadline = now_us() + timeout_us;
  while (now_us() < deadline) {
    if (slurp(proc + "/comm") == "tarnlight\n") {
      std::string line = slurp(proc + "/syscall");
      long number = std::strtol(line.c_str(), nullptr, 10);
      bool digit = !line.empty() && line[0] >= '0' && line[0] <= '9';
      if (digit && (number == SYS_ppoll || number == SYS_pselect6
#ifdef SYS_poll
                    || number == SYS_poll
#endif
                    ))
        return true;
      if (line.empty()) {  // no syscall file: allow it a moment
        sleep_us(200000);
        return true;
      }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    sleep_us(200);
  }
  return false;
}

// Reaps the two children a and b, whichever ends first; returns the time
// at which each was reaped.
void reap_both(pid_t a, double &a_at, int &a_status, rusage *a_usage, pid_t b, double &b_at)
{
  for (int left = 2; left > 0; --left) {
    int status = 0;
    rusage usage{};
    pid_t p = wait4(-1, &status, 0, &usage);
    if (p < 0) {
      if (errno == EINTR) {
        ++left;
        continue;
      }
      die("wait");
    }
    double t = now_us();
    if (p == a) {
      a_at = t;
      a_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (a_usage) *a_usage = usage;
    } else if (p == b) {
      b_at = t;
    } else {
      ++left;  // not ours to count
    }
  }
}

double cpu_us(rusage const &u)
{
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> polling_loop(std::string const &name)
{
  return {"sh", "-c", "until ip link show " + name + " | grep -q ',UP'; do sleep 0.1; done"};
}

// Latency, tarnlight and the polling loop in alternation, link down before
// each run. The loop is given a random phase against its 100 ms sleep.
void latency(int runs)
{
  fresh_namespace();
  must({"ip", "link", "add", "kcl0", "type", "veth", "peer", "name", "kcl1"});
  std::vector<double> waiter_ms, loop_ms;
  std::mt19937 rng(4242);
  std::uniform_int_distribution<long> phase(100000, 200000);
  for (int run = 0; run < runs; ++run) {
    for (int which = 0; which < 2; ++which) {
      must({"ip", "link", "set", "kcl0", "down"});
      child w = which == 0 ? start({tarnlight_path, "3", "kcl0"}) : start(polling_loop("kcl0"));
      if (which == 0) {
        if (!wait_blocked(w.pid, 5e6)) {
          errno = 0;
          die("tarnlight did not wait");
        }
      } else {
        sleep_us(phase(rng));
      }
      child ip = start({"ip", "link", "set", "kcl0", "up"});
      double w_at = 0, ip_at = 0;
      int status = 0;
      reap_both(w.pid, w_at, status, nullptr, ip.pid, ip_at);
      if (status != 0) {
        errno = 0;
        die("waiter ended with " + std::to_string(status));
      }
      (which == 0 ? waiter_ms : loop_ms).push_back((w_at - ip_at) / 1000);
    }
  }
  std::printf("latency_runs %d\n", runs);
  std::printf("latency_median_ms %.3f\n", median(waiter_ms));
  std::printf("latency_max_ms %.3f\n", *std::max_element(waiter_ms.begin(), waiter_ms.end()));
  std::printf("loop_median_ms %.3f\n", median(loop_ms));
  std::printf("loop_max_ms %.3f\n", *std::max_element(loop_ms.begin(), loop_ms.end()));
}

// Voluntary plus involuntary context switches of pid.
long switches(pid_t pid)
{
  std::istringstream status(slurp("/proc/" + std::to_string(pid) + "/status"));
  long total = 0;
  for (std::string line; std::getline(status, line);)
    if (line.find("ctxt_switches:") != std::string::npos)
      total += std::strtol(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
  return total;
}

// CPU time of pid in microseconds: from schedstat (nanoseconds) when the
// kernel has it, else from utime and stime in clock ticks.
double process_cpu_us(pid_t pid)
{
  std::string proc = "/proc/" + std::to_string(pid);
  std::string sched = slurp(proc + "/schedstat");
  if (!sched.empty()) return std::strtod(sched.c_str(), nullptr) / 1000;
  std::string stat = slurp(proc + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);
  return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void idle(int seconds)
{
  fresh_namespace();
  must({"ip", "link", "add", "kcl0", "type", "veth", "peer", "name", "kcl1"});
  child w = start({tarnlight_path, "3", "kcl0"});
  double loop_started = now_us();
  child loop = start(polling_loop("kcl0"));
  if (!wait_blocked(w.pid, 5e6)) {
    errno = 0;
    die("tarnlight did not wait");
  }
  long switches_before = switches(w.pid);
  double cpu_before = process_cpu_us(w.pid);
  sleep_us(seconds * 1000000L);
  long switches_after = switches(w.pid);
  double cpu_after = process_cpu_us(w.pid);
  kill(loop.pid, SIGKILL);
  rusage loop_usage{};
  wait_status(loop.pid, &loop_usage);
  double loop_wall = now_us() - loop_started;
  kill(w.pid, SIGKILL);
  wait_status(w.pid);
  std::printf("idle_seconds %d\n", seconds);
  std::printf("idle_wakeups %ld\n", switches_after - switches_before);
  std::printf("idle_cpu_us %.0f\n", cpu_after - cpu_before);
  std::printf("loop_cpu_percent %.2f\n", 100 * cpu_us(loop_usage) / loop_wall);
}

struct burst_result {
  int status = -1;
  std::string err;
  double lag_ms = 0;        // waiter's exit after the batch returned
  double cpu_ms = 0;        // waiter's CPU time, start-up and probes included
  double start_cpu_ms = 0;  // CPU time of a run with mask 0: start-up and probes only
  int up_after = 0;         // watched interfaces up when it ended
};

// count interfaces (count/2 veth pairs) made with one batch and watched by
// one tarnlight, then all brought up with one batch.
burst_result burst(int count, std::vector<std::string> const &options)
{
  fresh_namespace();
  char dir[] = "/tmp/kc-waiter-bench-XXXXXX";
  if (!mkdtemp(dir)) die("mkdtemp");
  std::string create_path = std::string(dir) + "/create", up_path = std::string(dir) + "/up";
  std::ofstream create(create_path), up(up_path);
  std::vector<std::string> argv = {tarnlight_path};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("3");
  for (int i = 0; i < count / 2; ++i) {
    std::string v = "kcv" + std::to_string(i), w = "kcw" + std::to_string(i);
    create << "link add " << v << " type veth peer name " << w << "\n";
    up << "link set " << v << " up\nlink set " << w << " up\n";
    argv.push_back(v);
    argv.push_back(w);
  }
  create.close();
  up.close();
  must({"ip", "-batch", create_path});
  burst_result r;
  std::vector<std::string> at_once = argv;
  at_once[at_once.size() - static_cast<size_t>(count) - 1] = "0";
  rusage start_usage{};
  wait_status(start(at_once).pid, &start_usage);
  r.start_cpu_ms = cpu_us(start_usage) / 1000;
  child w = start(argv, true);
  if (!wait_blocked(w.pid, 30e6)) {
    errno = 0;
    die("tarnlight did not wait");
  }
  child ip = start({"ip", "-batch", up_path});
  double w_at = 0, ip_at = 0;
  rusage usage{};
  reap_both(w.pid, w_at, r.status, &usage, ip.pid, ip_at);
  r.err = drain(w.err_fd);
  r.lag_ms = (w_at - ip_at) / 1000;
  r.cpu_ms = cpu_us(usage) / 1000;
  // How many watched links were up when it ended (all of them, by then,
  // since the batch has returned).
  child show = start(
      {"sh", "-c", "ip -o link show up | grep -c ': kc[vw]' > " + std::string(dir) + "/count"});
  wait_status(show.pid);
  r.up_after = std::atoi(slurp(std::string(dir) + "/count").c_str());
  unlink(create_path.c_str());
  unlink(up_path.c_str());
  unlink((std::string(dir) + "/count").c_str());
  rmdir(dir);
  return r;
}

// The two sizes alternate round by round, so that a change in the
// machine's load reaches both sides of the ratio alike.
void scale(int rounds)
{
  int const counts[] = {100, 1000};
  struct series {
    std::vector<double> lag, cpu, start_cpu;
    int status = 0;
    std::string err;
  } results[2];
  for (int round = 0; round < rounds; ++round) {
    for (int size = 0; size < 2; ++size) {
      burst_result r = burst(counts[size], {});
      series &s = results[size];
      s.lag.push_back(r.lag_ms);
      s.cpu.push_back(r.cpu_ms);
      s.start_cpu.push_back(r.start_cpu_ms);
      if (r.status != 0) {
        s.status = r.status;
        s.err = r.err;
      }
    }
  }
  for (int size = 0; size < 2; ++size) {
    int count = counts[size];
    series &s = results[size];
    std::printf("scale%d_status %d\n", count, s.status);
    if (!s.err.empty()) std::printf("scale%d_err %s", count, s.err.c_str());
    std::printf("scale%d_lag_median_ms %.3f\n", count, median(s.lag));
    std::printf("scale%d_lag_max_ms %.3f\n", count, *std::max_element(s.lag.begin(), s.lag.end()));
    std::printf("scale%d_cpu_ms %.3f\n", count, median(s.cpu));
    std::printf("scale%d_start_cpu_ms %.3f\n", count, median(s.start_cpu));
  }
}

void overflow()
{
  burst_result r = burst(1000, {"-k", "4096"});
  std::printf("overflow_status %d\n", r.status);
  std::printf("overflow_err %s", r.err.empty() ? "-\n" : r.err.c_str());
  std::printf("overflow_lag_ms %.3f\n", r.lag_ms);
  std::printf("overflow_up %d\n", r.up_after);
}

}  // namespace

int main(int argc, char **argv)
{
  int runs = 20, idle_seconds = 5, rounds = 11;
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    if (!std::strcmp(argv[arg], "-n")) runs = std::atoi(argv[arg + 1]);
    if (!std::strcmp(argv[arg], "-i")) idle_seconds = std::atoi(argv[arg + 1]);
    if (!std::strcmp(argv[arg], "-r")) rounds = std::atoi(argv[arg + 1]);
  }
  if (arg + 1 != argc || runs < 1 || rounds < 1) {
    std::fprintf(stderr,
                 "usage: kc_waiter_bench [-n RUNS] [-i IDLE_SECONDS] [-r ROUNDS] TARNLIGHT\n");
    return 100;
  }
  tarnlight_path = argv[arg];
  latency(runs);
  idle(idle_seconds);
  scale(rounds);
  overflow();
  return 0;
}
