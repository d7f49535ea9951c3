// Measures tarnlight in network namespaces of its own, beside a shell loop
// that polls `ip link show`, and prints one "key value" line per figure for
// bench-waiter.sh to put in its table. Every measurement first moves this
// process into a fresh namespace, so the veth links it makes vanish with it.
// It needs root.
//
//   kc_waiter_bench [-n RUNS] [-i IDLE_SECONDS] [-r ROUNDS] TARNLIGHT_PATH
//
// latency: from `ip link set X up` returning to the waiter's exit, over RUNS
//   runs of each (the driver reaps whichever child ends first, so a negative
//   figure means the waiter ended before ip returned);
// -o: the same wait with and without -o, in alternation, from the change
//   (made by this process, with no program started) to the waiter's exit,
//   over 3 x RUNS pairs of runs, standard output on a file in memory;
// idle: wake-ups and CPU time of a waiting tarnlight over IDLE_SECONDS, of
//   one that waits for an IPv4 address beside it (the namespace has no
//   router advertisements), and the CPU share of the loop;
// scale: 100 and 1000 veth interfaces brought up by one `ip -batch`, 1000
//   awaited by alternative names, and 1000 brought up at -k 1, the kernel's
//   smallest buffer, where the burst overflows the event socket, the four in
//   turn over ROUNDS rounds; with each, the time of a resync of its names (a
//   new event socket and every name probed again, through the calls that
//   tarnlight makes), timed here;
// addresses: 1000 interfaces each with an IPv4 address, the start-up of a
//   wait with mask 9 (the probes and the address dump) against the same wait
//   with mask 1, over ROUNDS runs of each in alternation.
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "if_link.hpp"
#include "if_link_walk.hpp"
#include "process.hpp"

namespace
{

char const usage[] =
    "usage: kc_waiter_bench [-n RUNS] [-i IDLE_SECONDS] [-r ROUNDS] TARNLIGHT_PATH\n"
    "Measures the tarnlight at TARNLIGHT_PATH, as root, in network namespaces of its own:\n"
    "latency over RUNS runs (20), with -o and without over 3 x RUNS, idle cost over\n"
    "IDLE_SECONDS seconds (5), bursts of 100 and 1000 interfaces, of 1000 awaited by\n"
    "alternative names, and of 1000 at -k 1, over ROUNDS rounds (11).\n"
    "Prints one \"key value\" line per figure.\n";

char const *tarnlight_path = nullptr;

// Every child has its standard descriptors on /dev/null, but for the
// standard error of the waiters whose error line a figure reports; none is
// ever killed for the time it takes.
kc::run_options quiet()
{
  kc::run_options options;
  options.in = options.out = options.err = kc::stream::null;
  options.timeout_ms = 0;
  return options;
}

kc::run_options error_read()
{
  kc::run_options options = quiet();
  options.err = kc::stream::pipe;
  return options;
}

// Exit status, or 128 and the signal that ended it.
int status_of(kc::run_result const &r) { return r.signal ? 128 + r.signal : r.exit_code; }

void must(std::vector<std::string> const &argv)
{
  if (status_of(kc::run(argv, quiet())) != 0) {
    throw std::runtime_error(argv[0] + " " + argv[1] + " " + argv[2] + " failed");
  }
}

void fresh_namespace() { kc::check(unshare(CLONE_NEWNET) == 0, "unshare(CLONE_NEWNET)"); }

void wait_blocked(kc::child &waiter, int timeout_ms)
{
  if (!kc::wait_blocked(waiter, "tarnlight", timeout_ms)) {
    throw std::runtime_error("tarnlight did not wait");
  }
}

// Finishes the waiter and the ip run, whichever ends first first, and
// returns how long after ip the waiter was reaped, in milliseconds.
double lag_ms(kc::child &waiter, kc::child &ip)
{
  kc::finish_first(waiter, ip);
  kc::finish(waiter);
  kc::finish(ip);
  return static_cast<double>(waiter.result.ended_us - ip.result.ended_us) / 1000;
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
      kc::child w = kc::start(
          which == 0 ? std::vector<std::string>{tarnlight_path, "3", "kcl0"} : polling_loop("kcl0"),
          quiet());
      if (which == 0) {
        wait_blocked(w, 5000);
      } else {
        kc::sleep_us(phase(rng));
      }
      kc::child ip = kc::start({"ip", "link", "set", "kcl0", "up"}, quiet());
      double lag = lag_ms(w, ip);
      if (status_of(w.result) != 0) {
        throw std::runtime_error("waiter ended with " + std::to_string(status_of(w.result)));
      }
      (which == 0 ? waiter_ms : loop_ms).push_back(lag);
    }
  }
  std::printf("latency_runs %d\n", runs);
  std::printf("latency_median_ms %.3f\n", median(waiter_ms));
  std::printf("latency_max_ms %.3f\n", *std::max_element(waiter_ms.begin(), waiter_ms.end()));
  std::printf("loop_median_ms %.3f\n", median(loop_ms));
  std::printf("loop_max_ms %.3f\n", *std::max_element(loop_ms.begin(), loop_ms.end()));
}

// Sets the interface up with the interface-flags request, from this process:
// no program is started, so what follows the change is the waiter's own time
// alone.
void set_up(char const *name)
{
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  kc::check(fd != -1, "socket");
  ifreq request = {};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name);
  kc::check(ioctl(fd, SIOCGIFFLAGS, &request) == 0, "SIOCGIFFLAGS");
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  kc::check(ioctl(fd, SIOCSIFFLAGS, &request) == 0, "SIOCSIFFLAGS");
  close(fd);
}

// The same wait with -o and without it, in pairs of runs back to back, each
// first in every other pair, link down before each run: 3 x runs pairs, as
// the difference is small beside the noise of a loaded machine. Each run is
// timed from the change, made here, to the waiter's exit, a time above 0
// whose ratio means something, where the time after ip's return is about 0.
// The ratio is the median of the pairs' own ratios: a pair runs under one
// load, where the medians of the two series may each fall on a different
// side of a machine's fast and slow times. Standard output is a file in
// memory (tmpfs), read once the waiter is gone, so that the figure is the
// waiter's own time, without a reader's woken by the line, nor a disk file
// system's writing out, at the close, of a file truncated and written again.
void any_one_latency(int runs)
{
  fresh_namespace();
  must({"ip", "link", "add", "kcl0", "type", "veth", "peer", "name", "kcl1"});
  std::string const out = "/dev/shm/kc_waiter_bench." + std::to_string(getpid());
  std::string const redirect = "exec \"$0\" \"$@\" >" + out;
  std::vector<double> change_ms[2], ratios;
  for (int run = 0; run < 3 * runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      int any_one = (run + turn) % 2;
      must({"ip", "link", "set", "kcl0", "down"});
      std::vector<std::string> argv = {"sh", "-c", redirect, tarnlight_path};
      if (any_one) argv.push_back("-o");
      argv.insert(argv.end(), {"3", "kcl0"});
      kc::child w = kc::start(argv, quiet());
      wait_blocked(w, 5000);
      long changed = kc::now_us();
      set_up("kcl0");
      kc::finish(w);
      change_ms[any_one].push_back(static_cast<double>(w.result.ended_us - changed) / 1000);
      std::string written = kc::read_file(out);
      if (status_of(w.result) != 0 || written != (any_one ? "kcl0\n" : "")) {
        throw std::runtime_error("waiter ended with " + std::to_string(status_of(w.result)) +
                                 ", output \"" + written + "\"");
      }
    }
    ratios.push_back(change_ms[1].back() / change_ms[0].back());
  }
  unlink(out.c_str());
  std::printf("anyone_runs %d\n", 3 * runs);
  std::printf("anyone_ratio %.3f\n", median(ratios));
  std::printf("anyone_median_ms %.3f\n", median(change_ms[1]));
  std::printf("anyone_plain_median_ms %.3f\n", median(change_ms[0]));
}

// Voluntary plus involuntary context switches of pid.
long switches(pid_t pid)
{
  std::istringstream status(kc::read_file("/proc/" + std::to_string(pid) + "/status"));
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      total += std::strtol(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
    }
  }
  return total;
}

// CPU time of pid in microseconds: from schedstat (nanoseconds) when the
// kernel has it, else from utime and stime in clock ticks.
double process_cpu_us(pid_t pid)
{
  std::string proc = "/proc/" + std::to_string(pid);
  std::string sched = kc::read_file(proc + "/schedstat");
  if (!sched.empty()) return std::strtod(sched.c_str(), nullptr) / 1000;
  std::string stat = kc::read_file(proc + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);
  }
  return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void idle(int seconds)
{
  fresh_namespace();
  must({"ip", "link", "add", "kcl0", "type", "veth", "peer", "name", "kcl1"});
  kc::child w = kc::start({tarnlight_path, "3", "kcl0"}, quiet());
  kc::child address = kc::start({tarnlight_path, "8", "kcl0"}, quiet());
  long loop_started = kc::now_us();
  kc::child loop = kc::start(polling_loop("kcl0"), quiet());
  wait_blocked(w, 5000);
  wait_blocked(address, 5000);
  long switches_before = switches(w.pid), address_switches_before = switches(address.pid);
  double cpu_before = process_cpu_us(w.pid), address_cpu_before = process_cpu_us(address.pid);
  kc::sleep_us(seconds * 1000000L);
  long switches_after = switches(w.pid), address_switches_after = switches(address.pid);
  double cpu_after = process_cpu_us(w.pid), address_cpu_after = process_cpu_us(address.pid);
  kill(loop.pid, SIGKILL);
  kc::run_result looped = kc::finish(loop);
  double loop_wall = static_cast<double>(looped.ended_us - loop_started);
  std::printf("idle_seconds %d\n", seconds);
  std::printf("idle_wakeups %ld\n", switches_after - switches_before);
  std::printf("idle_cpu_us %.0f\n", cpu_after - cpu_before);
  std::printf("idle_address_wakeups %ld\n", address_switches_after - address_switches_before);
  std::printf("idle_address_cpu_us %.0f\n", address_cpu_after - address_cpu_before);
  std::printf("loop_cpu_percent %.2f\n", 100 * static_cast<double>(looped.cpu_us) / loop_wall);
}

// The probe of a resync, as tarnlight makes it, but for the deadline.
int resync_probe(void *context, char const *name, int *index)
{
  (void)context;
  return ravel_if_link_probe(name, index);
}

// How long a resync of tarnlight takes for these names, in milliseconds: a
// new event socket at the smallest buffer, then every name probed again into
// records sorted as tarnlight sorts them.
double resync_ms(std::vector<std::string> const &names)
{
  std::vector<watched_if> records(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::snprintf(records[i].name, sizeof records[i].name, "%s", names[i].c_str());
    records[i].state =
        static_cast<unsigned>(ravel_if_link_probe(names[i].c_str(), &records[i].index));
  }
  std::vector<unsigned> sort_room(records.size());
  ravel_if_link_sort(records.data(), records.size(), sort_room.data());
  ravel_if_link_reprobe const reprobe = {resync_probe, nullptr};
  long started = kc::now_us();
  int fd = ravel_if_link_init(1);
  ssize_t set = ravel_if_link_reprobe_all(records.data(), records.size(), &reprobe, nullptr);
  long took = kc::now_us() - started;
  kc::check(fd != -1 && set == static_cast<ssize_t>(names.size()), "resync");
  close(fd);
  return static_cast<double>(took) / 1000;
}

struct burst_result {
  int status = -1;
  std::string err;
  double lag_ms = 0;        // waiter's exit after the batch returned
  double cpu_ms = 0;        // waiter's CPU time, start-up and probes included
  double start_cpu_ms = 0;  // CPU time of a run with mask 0: start-up and probes only
  int up_after = 0;         // watched interfaces up when it ended
  double resync_ms = 0;     // a resync of the same names, timed here
};

// count interfaces (count/2 veth pairs) made with one batch and watched by
// one tarnlight, then all brought up with one batch. With by_alternative,
// each interface gets an alternative name in one more batch, and tarnlight
// is given those names.
burst_result burst(int count, std::vector<std::string> const &options, bool by_alternative = false)
{
  fresh_namespace();
  std::string dir = kc::make_temp_dir();
  std::string create, name, up;
  std::vector<std::string> argv = {tarnlight_path};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("3");
  for (int i = 0; i < count / 2; ++i) {
    std::string v = "kcv" + std::to_string(i), w = "kcw" + std::to_string(i);
    create += "link add " + v + " type veth peer name " + w + "\n";
    up += "link set " + v + " up\nlink set " + w + " up\n";
    if (by_alternative) {
      name += "link property add dev " + v + " altname kca" + v + "\n";
      name += "link property add dev " + w + " altname kca" + w + "\n";
      v = "kca" + v;
      w = "kca" + w;
    }
    argv.push_back(v);
    argv.push_back(w);
  }
  kc::write_file(dir + "/create", create);
  kc::write_file(dir + "/name", name);
  kc::write_file(dir + "/up", up);
  must({"ip", "-batch", dir + "/create"});
  if (by_alternative) must({"ip", "-batch", dir + "/name"});
  burst_result r;
  r.resync_ms = resync_ms(std::vector<std::string>(argv.end() - count, argv.end()));
  std::vector<std::string> at_once = argv;
  at_once[at_once.size() - static_cast<size_t>(count) - 1] = "0";
  r.start_cpu_ms = static_cast<double>(kc::run(at_once, quiet()).cpu_us) / 1000;
  kc::child w = kc::start(argv, error_read());
  wait_blocked(w, 30000);
  kc::child ip = kc::start({"ip", "-batch", dir + "/up"}, quiet());
  r.lag_ms = lag_ms(w, ip);
  r.status = status_of(w.result);
  r.err = w.result.err;
  r.cpu_ms = static_cast<double>(w.result.cpu_us) / 1000;
  // How many watched links were up when it ended (all of them, by then,
  // since the batch has returned).
  r.up_after =
      std::atoi(kc::run({"sh", "-c", "ip -o link show up | grep -c ': kc[vw]'"}).out.c_str());
  kc::remove_tree(dir);
  return r;
}

// The two sizes, 1000 interfaces awaited by alternative names, and 1000 at
// the smallest buffer alternate round by round, so that a change in the
// machine's load reaches every side of a ratio alike.
void scale(int rounds)
{
  struct kind {
    char const *key;
    int count;
    std::vector<std::string> options;
    bool by_alternative;
  } const kinds[] = {
      {"scale100", 100, {}, false},
      {"scale1000", 1000, {}, false},
      {"alt1000", 1000, {}, true},
      {"burst1000", 1000, {"-k", "1"}, false},
  };
  struct series {
    std::vector<double> lag, cpu, start_cpu, resync;
    int status = 0, ok_runs = 0, up_after = 0;
    std::string err;
  } results[4];
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 4; ++k) {
      burst_result r = burst(kinds[k].count, kinds[k].options, kinds[k].by_alternative);
      series &s = results[k];
      s.lag.push_back(r.lag_ms);
      s.cpu.push_back(r.cpu_ms);
      s.start_cpu.push_back(r.start_cpu_ms);
      s.resync.push_back(r.resync_ms);
      s.up_after = r.up_after;
      if (r.status == 0) {
        ++s.ok_runs;
      } else {
        s.status = r.status;
        s.err = r.err;
      }
    }
  }
  std::printf("rounds %d\n", rounds);
  for (int k = 0; k < 4; ++k) {
    char const *key = kinds[k].key;
    series &s = results[k];
    std::printf("%s_status %d\n", key, s.status);
    std::printf("%s_ok_runs %d\n", key, s.ok_runs);
    if (!s.err.empty()) std::printf("%s_err %s", key, s.err.c_str());
    std::printf("%s_lag_median_ms %.3f\n", key, median(s.lag));
    std::printf("%s_lag_max_ms %.3f\n", key, *std::max_element(s.lag.begin(), s.lag.end()));
    std::printf("%s_cpu_ms %.3f\n", key, median(s.cpu));
    std::printf("%s_start_cpu_ms %.3f\n", key, median(s.start_cpu));
    std::printf("%s_resync_ms %.3f\n", key, median(s.resync));
    std::printf("%s_up %d\n", key, s.up_after);
  }
}

// The start-up of a wait over 1000 interfaces that each have an IPv4
// address, with mask 9, which holds once the dump is read, against mask 1,
// which holds once the probes are done: the dump's cost.
void addresses(int rounds)
{
  fresh_namespace();
  std::string dir = kc::make_temp_dir();
  std::string create;
  std::vector<std::string> with_address = {tarnlight_path, "9"}, link_only = {tarnlight_path, "1"};
  for (int i = 0; i < 500; ++i) {
    std::string v = "kcv" + std::to_string(i), w = "kcw" + std::to_string(i);
    create += "link add " + v + " type veth peer name " + w + "\n";
    create += "addr add 10." + std::to_string(i / 250) + "." + std::to_string(i % 250) +
              ".1/32 dev " + v + "\n";
    create += "addr add 10." + std::to_string(2 + i / 250) + "." + std::to_string(i % 250) +
              ".1/32 dev " + w + "\n";
    for (std::vector<std::string> *argv : {&with_address, &link_only}) {
      argv->push_back(v);
      argv->push_back(w);
    }
  }
  kc::write_file(dir + "/create", create);
  must({"ip", "-batch", dir + "/create"});
  kc::remove_tree(dir);
  std::vector<double> address_ms, link_ms;
  int ok_runs = 0;
  for (int round = 0; round < rounds; ++round) {
    kc::run_result a = kc::run(with_address, quiet()), l = kc::run(link_only, quiet());
    address_ms.push_back(static_cast<double>(a.elapsed_us) / 1000);
    link_ms.push_back(static_cast<double>(l.elapsed_us) / 1000);
    if (status_of(a) == 0 && status_of(l) == 0) ++ok_runs;
  }
  std::printf("addresses1000_ok_runs %d\n", ok_runs);
  std::printf("addresses1000_mask9_ms %.3f\n", median(address_ms));
  std::printf("addresses1000_mask1_ms %.3f\n", median(link_ms));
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
    std::fputs(usage, stderr);
    return 100;
  }
  tarnlight_path = argv[arg];
  try {
    latency(runs);
    any_one_latency(runs);
    idle(idle_seconds);
    scale(rounds);
    addresses(rounds);
  } catch (std::exception const &e) {
    std::fprintf(stderr, "kc_waiter_bench: %s\n", e.what());
    return 111;
  }
  return 0;
}
