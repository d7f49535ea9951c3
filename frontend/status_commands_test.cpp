// The status commands with their words switched off: no word on standard
// output, the same exit status, the same calls, and the dry-run lines still
// on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "commands.hpp"
#include "runner.hpp"

namespace
{

// A tolvex first on PATH that answers every query with the unit's name read
// as a code ("0", "3"), and says on standard error which units a restart got
// before it exits 42.
class fake_tool : public testing::Environment
{
 public:
  void SetUp() override
  {
    char dir_template[] = "/tmp/kc-status-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    std::ofstream(dir_ + "/tolvex")
        << "#!/bin/sh\n"
           "case $1 in\n"
           "restart) shift; echo \"tolvex restart $*\" >&2; exit 42 ;;\n"
           "*) exit \"$2\" ;;\n"
           "esac\n";
    ASSERT_EQ(chmod((dir_ + "/tolvex").c_str(), 0755), 0);
    ASSERT_EQ(setenv("PATH", dir_.c_str(), 1), 0);
  }
  void TearDown() override
  {
    unlink((dir_ + "/tolvex").c_str());
    rmdir(dir_.c_str());
  }

 private:
  std::string dir_;
};

[[maybe_unused]] testing::Environment *const tool_on_path =
    testing::AddGlobalTestEnvironment(new fake_tool);

using handler = int (*)(char const *, char const *const *);

struct quiet_case {
  char const *word;
  handler run;
  std::vector<char const *> units;
  int status;
  std::string words;  // what it writes when not quiet
};

quiet_case const quiet_cases[] = {
    {"is-active", cmd_is_active, {"0", "3", "1"}, 1, "active\ninactive\nunknown\n"},
    {"status", cmd_status, {"3", "0"}, 3, "inactive\nactive\n"},
    {"is-enabled", cmd_is_enabled, {"0", "1", "2"}, 1, "enabled\ndisabled\nunknown\n"},
    {"is-failed", cmd_is_failed, {"0", "3", "1"}, 1, "active\ninactive\nunknown\n"},
    {"is-system-running", cmd_is_system_running, {}, 0, "running\n"},
    {"try-restart", cmd_try_restart, {"3", "1"}, 0, "inactive\nunknown\n"},
    {"try-reload-or-restart", cmd_try_reload_or_restart, {"0", "3"}, 0, "active\ninactive\n"},
};

struct answer {
  int status;
  std::string out, err;
};

answer run_captured(quiet_case const &c)
{
  std::vector<char const *> units = c.units;
  units.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = c.run(c.word, units.data());
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}

TEST(StatusQuiet, NoWordsAndTheSameStatus)
{
  for (bool quiet : {false, true}) {
    for (auto const &c : quiet_cases) {
      SCOPED_TRACE(std::string(c.word) + (quiet ? " quiet" : " not quiet"));
      status_quiet = quiet;
      answer a = run_captured(c);
      EXPECT_EQ(a.status, c.status);
      EXPECT_EQ(a.out, quiet ? "" : c.words);
      EXPECT_EQ(a.err, "");
    }
  }
  status_quiet = false;
}

TEST(StatusQuiet, DryRunLinesStay)
{
  status_quiet = true;
  dry_run = 1;
  answer a = run_captured({"is-active", cmd_is_active, {"3", "1"}, 0, ""});
  dry_run = 0;
  status_quiet = false;
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out, "");
  EXPECT_EQ(a.err,
            "pellworth: dry run: spawn and wait for  tolvex isup 3\n"
            "pellworth: dry run: spawn and wait for  tolvex isup 1\n");
}

// try-restart execs the restart of the units that are up: its words are
// written, or not, before the exec, and the tool's status is the answer.
TEST(StatusQuiet, TryRestartExecsAfterItsWords)
{
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    char out_template[] = "/tmp/kc-status-out-XXXXXX";
    int out_fd = mkstemp(out_template);
    ASSERT_GE(out_fd, 0);
    char const *const units[] = {"0", "3", "0", nullptr};
    status_quiet = quiet;
    EXPECT_EXIT(
        {
          dup2(out_fd, 1);
          cmd_try_restart("try-restart", units);
        },
        testing::ExitedWithCode(42), "^tolvex restart 0 0\n$");
    status_quiet = false;
    std::ifstream written(out_template);
    std::string out((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(out, quiet ? "" : "active\ninactive\nactive\n");
    close(out_fd);
    unlink(out_template);
  }
}

}  // namespace
