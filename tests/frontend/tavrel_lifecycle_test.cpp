// start, stop, reload, restart and the three combined commands: what is
// exec'd or spawned, in which order, and which status comes out.
#include <gtest/gtest.h>

#include "tavrel_harness.hpp"

namespace
{

using tv::dry_exec;
using tv::dry_spawn;
using tv::row;

TEST(TavrelLifecycle, UsageWithoutUnits)
{
  std::vector<row> rows;
  for (std::string word : {"start", "stop", "reload", "restart", "try-restart", "reload-or-restart",
                           "try-reload-or-restart"}) {
    rows.push_back({.what = word,
                    .args = {word},
                    .status = 100,
                    .err = "pellworth: usage: tavrel " + word + " <unit> [<unit>...]\n"});
  }
  tv::check_rows(rows);
}

TEST(TavrelLifecycle, PlainCommandsExecTheTool)
{
  std::vector<row> rows = {
      {.what = "restart's status is the tool's",
       .db = {.faults = {{"restart.a", "exit 1\n"}}},
       .args = {"restart", "a", "b"},
       .status = 1,
       .calls = {"child listall", "exec restart a b"}},
      {.what = "an exit status of 200 is not folded",
       .db = {.faults = {{"restart.a", "exit 200\n"}}},
       .args = {"restart", "a"},
       .status = 200,
       .calls = {"child listall", "exec restart a"}},
      {.what = "the tool's death is the process's own",
       .db = {.faults = {{"stop.a", "signal 9\n"}}},
       .args = {"stop", "a"},
       .signal = 9,
       .calls = {"child listall", "exec stop a"}},
      {.what = "the tool writes straight to the caller",
       .db = {.faults = {{"start.b", "stdout started\\n\nstderr a note\\n\n"}}},
       .args = {"start", "a", "b"},
       .out = "started\n",
       .err = "a note\n",
       .calls = {"child listall", "exec start a b"}},
      {.what = "reload of a unit that is down",
       .args = {"reload", "a"},
       .status = 2,
       .calls = {"child listall", "exec reload a"}},
  };
  for (std::string word : {"start", "stop", "reload", "restart"}) {
    rows.push_back({.what = word + " with two units",
                    .db = {.up = {"a", "c"}},
                    .args = {word, "c", "a.service"},
                    .calls = {"child listall", "exec " + word + " c a"}});
    rows.push_back({.what = "dry-run " + word,
                    .args = {"--dry-run", word, "a", "b"},
                    .err = dry_exec(word + " a b"),
                    .calls = {"child listall"}});
  }
  tv::check_rows(rows);
}

TEST(TavrelLifecycle, TryRestart)
{
  std::vector<std::string> const queries = {"child listall", "child isup a", "child isup b"};
  tv::check_rows({
      {.what = "one unit inactive: nothing restarted",
       .db = {.up = {"a"}},
       .args = {"try-restart", "a", "b"},
       .out = "active\ninactive\n",
       .calls = queries},
      {.what = "the first unit inactive",
       .db = {.up = {"b"}},
       .args = {"try-restart", "a", "b"},
       .out = "inactive\nactive\n",
       .calls = queries},
      {.what = "all active: restart exec'd",
       .db = {.up = {"a", "b"}},
       .args = {"try-restart", "a", "b"},
       .out = "active\nactive\n",
       .calls = {"child listall", "child isup a", "child isup b", "exec restart a b"}},
      {.what = "an unknown answer",
       .db = {.faults = {{"isup.a", "exit 1\n"}}},
       .args = {"try-restart", "a"},
       .out = "unknown\n",
       .calls = {"child listall", "child isup a"}},
      {.what = "a query killed",
       .db = {.faults = {{"isup.a", "signal 9\n"}}},
       .args = {"try-restart", "a"},
       .out = "unknown\n",
       .calls = {"child listall", "child isup a"}},
      {.what = "the restart's status is passed on",
       .db = {.up = {"a"}, .faults = {{"restart.a", "exit 4\n"}}},
       .args = {"try-restart", "a"},
       .status = 4,
       .out = "active\n",
       .calls = {"child listall", "child isup a", "exec restart a"}},
      {.what = "dry run",
       .args = {"--dry-run", "try-restart", "a", "b"},
       .out = "active\nactive\n",
       .err = dry_spawn("isup a") + dry_spawn("isup b") + dry_exec("restart a b"),
       .calls = {"child listall"}},
  });
}

TEST(TavrelLifecycle, ReloadOrRestart)
{
  std::vector<std::string> const reload_only = {"child listall", "child reload a b"};
  std::vector<std::string> const then_restart = {"child listall", "child reload a b",
                                                 "exec restart a b"};
  std::vector<row> rows = {
      {.what = "reload succeeds",
       .db = {.up = {"a", "b"}},
       .args = {"reload-or-restart", "a", "b"},
       .calls = reload_only},
      {.what = "reload answers 2: restart",
       .db = {.up = {"a"}},
       .args = {"reload-or-restart", "a", "b"},
       .calls = then_restart},
      {.what = "the restart's status is passed on",
       .db = {.faults = {{"reload.a", "exit 2\n"}, {"restart.a", "exit 5\n"}}},
       .args = {"reload-or-restart", "a", "b"},
       .status = 5,
       .calls = then_restart},
      {.what = "dry run never reaches the restart",
       .args = {"--dry-run", "reload-or-restart", "a"},
       .err = dry_spawn("reload a"),
       .calls = {"child listall"}},
  };
  // Every code but 2 ends the command with 0, without a restart.
  for (std::string fault : {"exit 1\n", "exit 3\n", "exit 111\n", "exit 128\n", "exit 130\n",
                            "exit 255\n", "signal 9\n", "signal 2\n"}) {
    rows.push_back({.what = "reload: " + fault,
                    .db = {.faults = {{"reload.a", fault}}},
                    .args = {"reload-or-restart", "a", "b"},
                    .calls = reload_only});
  }
  tv::check_rows(rows);
}

TEST(TavrelLifecycle, TryReloadOrRestart)
{
  std::vector<std::string> const queries = {"child listall", "child isup a", "child isup b"};
  auto with = [&queries](std::vector<std::string> more) {
    std::vector<std::string> all = queries;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  tv::check_rows({
      {.what = "one inactive: nothing done",
       .db = {.up = {"a"}},
       .args = {"try-reload-or-restart", "a", "b"},
       .out = "active\ninactive\n",
       .calls = queries},
      {.what = "all active, reload succeeds",
       .db = {.up = {"a", "b"}},
       .args = {"try-reload-or-restart", "a", "b"},
       .out = "active\nactive\n",
       .calls = with({"child reload a b"})},
      {.what = "all active, reload answers 2",
       .db = {.up = {"a", "b"}, .faults = {{"reload.a", "exit 2\n"}}},
       .args = {"try-reload-or-restart", "a", "b"},
       .out = "active\nactive\n",
       .calls = with({"child reload a b", "exec restart a b"})},
      {.what = "all active, reload fails",
       .db = {.up = {"a", "b"}, .faults = {{"reload.a", "exit 1\n"}}},
       .args = {"try-reload-or-restart", "a", "b"},
       .out = "active\nactive\n",
       .calls = with({"child reload a b"})},
      {.what = "dry run",
       .args = {"--dry-run", "try-reload-or-restart", "a"},
       .out = "active\n",
       .err = dry_spawn("isup a") + dry_spawn("reload a"),
       .calls = {"child listall"}},
  });
}

}  // namespace
