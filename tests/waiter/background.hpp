// A program started in the background with its output captured, for the
// cases that change links while it waits.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace kc
{

class background_run
{
 public:
  // env_set: variables added to or replaced in the inherited environment.
  explicit background_run(std::vector<std::string> const &argv,
                          std::vector<std::pair<std::string, std::string>> const &env_set = {});
  ~background_run();  // kills and reaps it if it still runs
  background_run(background_run const &) = delete;
  background_run &operator=(background_run const &) = delete;

  // Waits until the process runs the program named comm and sleeps in a
  // descriptor wait (poll, ppoll, select); false if it ended or the time
  // ran out first.
  bool wait_blocked(std::string const &comm, int timeout_ms);
  // The same for the first child of the process (a program that a tracer
  // such as strace runs).
  bool wait_child_blocked(std::string const &comm, int timeout_ms);
  // Whether the process, or its first child, sleeps in a descriptor wait
  // now.
  bool blocked_now(bool child = false) const;
  // Waits up to timeout_ms for the process to end; true when it did, and
  // then the fields below are filled.
  bool wait_exit(int timeout_ms);
  bool exited() const { return reaped_; }

  pid_t pid = -1;
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out, err;
  long elapsed_us = 0;  // from start to reaped

 private:
  bool wait_blocked_in(bool child, std::string const &comm, int timeout_ms);
  void collect(int status);
  int out_fd_ = -1, err_fd_ = -1;
  long started_us_ = 0;
  bool reaped_ = false;
};

long monotonic_us();

}  // namespace kc
