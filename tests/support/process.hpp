// Runs a program as a child process and captures what it did: exit status
// or signal, standard output and standard error, and its process id (so a
// test can tell whether something exec'd in the same process).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kc
{

struct run_options {
  std::vector<std::pair<std::string, std::string>> env_set;  // added or replaced
  std::vector<std::string> env_unset;
  std::string cwd;              // empty: inherit
  std::string stdin_data;       // fed to standard input, then closed
  bool close_stdin = false;     // start with descriptor 0 closed
  bool close_stdout = false;    // start with descriptor 1 closed
  bool close_stderr = false;    // start with descriptor 2 closed
  bool ignore_sigchld = false;  // start with SIGCHLD ignored, as some callers leave it
  int timeout_ms = 20000;       // the child is killed with SIGKILL after this
};

struct run_result {
  int pid = -1;        // process id of the child that was started
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;      // signal that ended it, or 0
  bool timed_out = false;
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
  long elapsed_us = 0;  // wall time from start to reaped
};

// Starts argv[0] (a path, or a name looked up in PATH of the resulting
// environment) with argv, waits for it and returns what it did.
run_result run(std::vector<std::string> const &argv, run_options const &options = {});

// Path of one of the project's programs, by its program name (pellworth,
// tarnlight, dirhop, permhop, fennick). When KC_INSTALLED_BIN is set the
// installed command name in that directory is used instead (tavrel for
// pellworth, quillet for fennick), so the same suites test an install.
std::string program_path(std::string const &program_name);

// A fresh temporary directory, removed with remove_tree.
std::string make_temp_dir();
void remove_tree(std::string const &path);

std::string read_file(std::string const &path);
void write_file(std::string const &path, std::string const &content, int mode = 0644);

}  // namespace kc
