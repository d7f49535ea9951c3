// Runs programs as child processes, for the suites and the waiter benchmark,
// and captures what they did: exit status or signal, standard output and
// standard error, process id (so a test can tell whether something exec'd in
// the same process), wall and CPU time. It needs nothing but the C++
// library; a failure of the harness itself throws std::runtime_error.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace kc
{

// What a standard descriptor of the child is: a pipe to the harness (for
// standard input, one that reads end of file at once), /dev/null, nothing
// (closed), or for an output the writing end of a pipe whose reader is gone
// before the child starts (a write fails with EPIPE, or SIGPIPE ends the
// child, whose SIGPIPE starts at its default).
enum class stream { pipe, null, closed, broken };

struct run_options {
  std::vector<std::pair<std::string, std::string>> env_set = {};  // added or replaced
  std::vector<std::string> env_unset = {};
  std::string cwd = {};         // empty: inherit
  stream in = stream::pipe;     // descriptor 0
  stream out = stream::pipe;    // descriptor 1; a pipe is read into run_result::out
  stream err = stream::pipe;    // descriptor 2; a pipe is read into run_result::err
  bool ignore_sigchld = false;  // start with SIGCHLD ignored, as some callers leave it
  // Empty: this process's user. Else the name of a user to run the child as,
  // with that user's group and no supplementary group (needs root).
  std::string user = {};
  // While finish() reads the output pipes, the child is killed with SIGKILL
  // once this much time has passed since its start; 0: never.
  int timeout_ms = 20000;
};

struct run_result {
  int pid = -1;        // process id of the child that was started
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;      // signal that ended it, or 0
  bool timed_out = false;
  std::string out = {};  // everything written to a standard output pipe
  std::string err = {};  // everything written to a standard error pipe
  long elapsed_us = 0;   // wall time from start to reaped
  long ended_us = 0;     // now_us() when it was reaped
  long cpu_us = 0;       // user and system CPU time, its waited-for descendants' included
};

// A started child and the harness's ends of its output pipes. It is killed
// with SIGKILL and reaped when the object goes, if it still runs.
struct child {
  pid_t pid = -1;
  bool reaped = false;
  run_result result = {};  // filled in once it is reaped and its output read

  child() = default;
  child(child &&other) noexcept;
  child &operator=(child &&) = delete;
  ~child();

  int out_fd = -1, err_fd = -1;  // -1 once read to the end, or when not a pipe
  long started_us = 0;
  int timeout_ms = 0;
};

// Starts argv[0] (a path, or a name looked up in PATH of the resulting
// environment) with argv. When the exec fails the child exits 124; when the
// directory change fails, 125; when the change of user fails, 123.
child start(std::vector<std::string> const &argv, run_options const &options = {});
// Reads the output pipes to their end, waits for the child and returns what
// it did (at once when that is known already).
run_result finish(child &c);
// start, then finish.
run_result run(std::vector<std::string> const &argv, run_options const &options = {});

// Waits up to timeout_ms for the child to end; true when it has, and then
// its result is filled in.
bool wait_exit(child &c, int timeout_ms);
// Waits until a or b ends and finishes that one, which it returns. Another
// child of this process that ends meanwhile is reaped and forgotten.
child &finish_first(child &a, child &b);

// Waits until the child (first_child: its first child, a program that a
// tracer such as strace runs) runs the program named comm (empty: any) and
// sleeps in a descriptor wait (poll, ppoll, select); false if the child
// ended or the time ran out first.
bool wait_blocked(child &c, std::string const &comm, int timeout_ms, bool first_child = false);
// Whether the child, or its first child, sleeps in a descriptor wait now.
bool blocked_now(child const &c, bool first_child = false);

// The monotonic clock, in microseconds.
long now_us();
void sleep_us(long us);

// Throws std::runtime_error naming what failed and errno's message.
void check(bool ok, char const *what);

// Path of one of the project's programs, by its program name (pellworth,
// tarnlight, ...). When KC_INSTALLED_BIN is set, the program's command name
// in that directory is used instead, as the program list gives it (tavrel
// for pellworth), so that the same suites test an install.
std::string program_path(std::string const &program_name);

// A fresh temporary directory, removed with remove_tree.
std::string make_temp_dir();
void remove_tree(std::string const &path);

// The whole file; empty when it cannot be read.
std::string read_file(std::string const &path);
void write_file(std::string const &path, std::string const &content, int mode = 0644);

}  // namespace kc
