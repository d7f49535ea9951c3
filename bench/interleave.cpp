// Interleaving benchmark driver: runs several commands round by round, in a
// fresh random order each round, so that drifts of a noisy machine hit all
// of them alike, and prints each command's median, mean and spread.
//
//   kc_interleave [-r ROUNDS] [-w WARMUP] -- LABEL CMD ARGS... \; LABEL CMD ARGS... \; ...
//
// Standard input, output and error of every command are /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern char **environ;

namespace
{

struct bench_command {
  std::string label;
  std::vector<char *> argv;
  std::vector<double> samples_us;
};

double now_us()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Runs one command to its end; returns its wall time, or -1 if it failed.
double run_once(bench_command const &command, posix_spawn_file_actions_t const *actions)
{
  double start = now_us();
  pid_t pid = 0;
  if (posix_spawnp(&pid, command.argv[0], actions, nullptr, command.argv.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  double elapsed = now_us() - start;
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? elapsed : -1;
}

double percentile(std::vector<double> values, double fraction)
{
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

}  // namespace

int main(int argc, char **argv)
{
  int rounds = 1000, warmup = 50;
  int arg = 1;
  for (; arg < argc && std::strcmp(argv[arg], "--") != 0; ++arg) {
    if (!std::strcmp(argv[arg], "-r") && arg + 1 < argc) {
      rounds = std::atoi(argv[++arg]);
    } else if (!std::strcmp(argv[arg], "-w") && arg + 1 < argc) {
      warmup = std::atoi(argv[++arg]);
    }
  }
  std::vector<bench_command> commands;
  for (++arg; arg < argc;) {
    bench_command command;
    command.label = argv[arg++];
    while (arg < argc && std::strcmp(argv[arg], ";") != 0) command.argv.push_back(argv[arg++]);
    command.argv.push_back(nullptr);
    ++arg;
    if (command.argv.size() > 1) commands.push_back(command);
  }
  if (commands.empty() || rounds < 1) {
    std::fprintf(stderr, "usage: kc_interleave [-r N] [-w N] -- LABEL CMD... ; LABEL CMD...\n");
    return 100;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  }

  std::mt19937 shuffle_rng(12345);
  std::vector<size_t> order(commands.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int round = 0; round < warmup + rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle_rng);
    for (size_t index : order) {
      double elapsed = run_once(commands[index], &actions);
      if (elapsed < 0) {
        std::fprintf(stderr, "kc_interleave: %s failed\n", commands[index].label.c_str());
        return 1;
      }
      if (round >= warmup) commands[index].samples_us.push_back(elapsed);
    }
  }

  std::printf("label\tmedian_us\tmean_us\tp10_us\tp90_us\n");
  for (auto const &command : commands) {
    double sum = 0;
    for (double sample : command.samples_us) sum += sample;
    std::printf("%s\t%.1f\t%.1f\t%.1f\t%.1f\n", command.label.c_str(),
                percentile(command.samples_us, 0.5), sum / static_cast<double>(rounds),
                percentile(command.samples_us, 0.1), percentile(command.samples_us, 0.9));
  }
  return 0;
}
