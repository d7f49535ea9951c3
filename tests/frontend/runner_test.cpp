// The tool missing from PATH, or removed by listall before the command's own
// call: the spawn and exec failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tavrel.hpp"

namespace
{

// Written before the listing tool is spawned, so list-unit-files leaves it on stdout even when
// that spawn fails with 111.
std::string const header = "UNIT FILE\t\t\t\tSTATE\n";
std::string const spawn_failed =
    "pellworth: fatal: unable to spawn tolvex: No such file or directory\n";
std::string const exec_failed =
    "pellworth: fatal: unable to exec tolvex: No such file or directory\n";

struct failure_case {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// The call log is compared whole and in order, so an extra child after the failure fails the case
// as surely as a missing one.
void check(tv::state const &st, std::string const &path, failure_case const &c,
           std::vector<std::string> const &calls)
{
  tv::outcome o = tv::run(st, tv::run_args{c.args, path});
  EXPECT_EQ(o.r.exit_code, c.status);
  EXPECT_EQ(o.r.out, c.out);
  EXPECT_EQ(o.r.err, c.err);
  EXPECT_EQ(o.calls, calls);
}

TEST(ToolMissing, FromPath)
{
  // A dry run of restart still has to spawn listall and so fails with 111, while a dry run of
  // list-unit-files and daemon-reload spawn nothing and succeed without the tool.
  failure_case const cases[] = {
      {{"restart", "a"},
       111,
       "",
       "pellworth: fatal: unable to spawn tolvex listall: No such file or directory\n"},
      {{"--dry-run", "restart", "a"},
       111,
       "",
       "pellworth: fatal: unable to spawn tolvex listall: No such file or directory\n"},
      {{"list-unit-files"}, 111, header, spawn_failed},
      {{"--dry-run", "list-unit-files"},
       0,
       header + "No unit files listed.\n\n",
       tv::dry_spawn("listforecast")},
      {{"daemon-reload"},
       0,
       "",
       "pellworth: info: daemon-reload: no-op on korrel (the database is compiled when units "
       "change)\n"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.args.back());
    tv::state st;
    std::string empty = st.dir() + "/empty-path";
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    check(st, empty, c, {});
  }
}

// listall deletes the only tolvex on PATH before it exits successfully.
TEST(ToolMissing, VanishesAfterListall)
{
  // Commands that wait for a child fail at the spawn with 111; restart and start replace the front
  // end by exec and give 127. Given a unit, list-unit-files runs listall first, so its header
  // appears before the second call fails.
  failure_case const cases[] = {
      {{"is-active", "a"}, 111, "", spawn_failed},
      {{"is-enabled", "a"}, 111, "", spawn_failed},
      {{"try-restart", "a"}, 111, "", spawn_failed},
      {{"reload-or-restart", "a"}, 111, "", spawn_failed},
      {{"enable", "a"}, 111, "", spawn_failed},
      {{"list-unit-files", "a"}, 111, header, spawn_failed},
      {{"restart", "a", "b"}, 127, "", exec_failed},
      {{"start", "a"}, 127, "", exec_failed},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.args.front());
    // Each case needs a fresh state, because the run deletes the tool from its private directory.
    tv::state st;
    std::string bin = st.private_bin();
    st.fault("listall", "remove " + bin + "/tolvex\n");
    check(st, bin, c, {"child listall"});
  }
}

}  // namespace
