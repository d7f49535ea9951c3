// Running the control tool tolvex: in place of the front end, or as a child
// that is waited for. Dry-run mode prints the call instead.
#include "runner.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <skalibs/alloc.h>
#include <skalibs/buffer.h>
#include <skalibs/djbunix.h>
#include <skalibs/strerr.h>
}

#include "diagnostics.hpp"
#include "spawn.hpp"

int dry_run = 0;

char const *const tool_no_units[] = {nullptr};

char const **tool_argv(char const *subcommand, char const *const *units)
{
  size_t unit_count = 0;
  while (units[unit_count]) ++unit_count;
  auto argv = static_cast<char const **>(
      pellworth_alloc((unit_count + 3) * sizeof(char const *), "memory"));
  argv[0] = "tolvex";
  argv[1] = subcommand;
  for (size_t i = 0; i < unit_count; ++i) argv[i + 2] = units[i];
  argv[unit_count + 2] = nullptr;
  return argv;
}

// "PROG: dry run: <what> " then " arg" for every slot: two blanks before the
// tool's name. Write results are ignored.
static void tool_print_dry_run(char const *what, char const *const *argv)
{
  buffer_puts(buffer_2, PROG);
  buffer_puts(buffer_2, what);
  for (; *argv; ++argv) {
    buffer_puts(buffer_2, " ");
    buffer_puts(buffer_2, *argv);
  }
  buffer_putsflush(buffer_2, "\n");
}

void exec_tool(char const *subcommand, char const *const *units)
{
  char const **argv = tool_argv(subcommand, units);
  if (dry_run) {
    tool_print_dry_run(": dry run: exec ", argv);
    _exit(0);
  }
  spawn_exec(argv);
  // As a shell does for a program that cannot be run.
  pellworth_die_unable("exec ", argv[0],
                       errno == ENOENT ? pellworth_exit_not_found : pellworth_exit_not_runnable);
}

int run_tool(char const *subcommand, char const *const *units)
{
  char const **argv = tool_argv(subcommand, units);
  if (dry_run) {
    tool_print_dry_run(": dry run: spawn and wait for ", argv);
    alloc_free(argv);
    return 0;
  }
  pid_t pid = spawn_child(argv, nullptr);
  if (!pid) pellworth_die_unable("spawn ", argv[0]);
  int wait_status = 0;
  if (waitpid_nointr(pid, &wait_status, 0) != pid) pellworth_die_unable("wait for ", argv[0]);
  int code = child_exit_code(wait_status);
  alloc_free(argv);
  return code;
}

int child_exit_code(int wait_status)
{
  if (WIFSIGNALED(wait_status)) return child_exit_ceiling + WTERMSIG(wait_status);
  int status = WEXITSTATUS(wait_status);
  return status >= child_exit_ceiling ? child_exit_ceiling : status;
}
