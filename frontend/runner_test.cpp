// The exit code that a waited-for child gives the front end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "runner.hpp"

namespace
{

// The wait status of a real child that ends as asked.
int status_of_child(int exit_status, int signal_number)
{
  pid_t pid = fork();
  if (pid == 0) {
    if (signal_number) {
      signal(signal_number, SIG_DFL);
      kill(getpid(), signal_number);
    }
    _exit(exit_status);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

TEST(ChildExitCode, FoldsExitStatusesAndSignals)
{
  struct exit_case {
    int exit_status;
    int signal_number;
    int expected;
  } const cases[] = {
      {0, 0, 0},     {3, 0, 3},     {127, 0, 127}, {128, 0, 128},
      {200, 0, 128}, {255, 0, 128}, {0, 9, 137},   {0, 15, 143},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE("exit " + std::to_string(c.exit_status) + " signal " +
                 std::to_string(c.signal_number));
    EXPECT_EQ(child_exit_code(status_of_child(c.exit_status, c.signal_number)), c.expected);
  }
}

}  // namespace
