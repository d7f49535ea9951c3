// start, stop, reload, restart and the three combined commands: what is
// exec'd or spawned, in which order, and which status comes out.
#include <gtest/gtest.h>

#include "tavrel_harness.hpp"

namespace
{

using tv::dry_exec;
using tv::dry_spawn;
using tv::row;

// The old spellings are held to the same rule as the current words: without a unit the status is
// 100 and the usage line names the word as it was typed. The rows leave calls empty, so not even
// listall may run before this answer.
TEST(TavrelLifecycle, UsageWithoutUnits)
{
  std::vector<row> rows;
  // The list holds C strings. Taking each as a std::string is what lets the usage line below be
  // joined with +.
  for (std::string word : {"start", "stop", "reload", "restart", "try-restart", "reload-or-restart",
                           "try-reload-or-restart", "force-reload", "reload-or-try-restart",
                           "condreload", "condrestart", "condstop"}) {
    rows.push_back({.what = word,
                    .args = {word},
                    .status = 100,
                    .err = "pellworth: usage: tavrel " + word + " <unit> [<unit>...]\n"});
  }
  tv::check_rows(rows);
}

// The front end spawns listall to learn which units are known and then replaces itself with the
// tool. Exit status, death by signal and output are therefore the tool's own, with nothing
// translated on the way. An "exec" entry proves this by its process id; a version that spawned the
// tool and copied its status would show "child" and fail here.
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
  // The old spelling of stop: the tool is told "stop", the lines name the
  // word as typed.
  rows.insert(rows.end(), {
                              {.what = "condstop",
                               .args = {"condstop", "c", "a.service"},
                               .calls = {"child listall", "exec stop c a"}},
                              {.what = "condstop of a unit not known to korrel",
                               .args = {"condstop", "nosuch", "a"},
                               .err = tv::skipped("condstop", "nosuch"),
                               .calls = {"child listall", "exec stop a"}},
                              {.what = "dry-run condstop",
                               .args = {"--dry-run", "condstop", "a"},
                               .err = dry_exec("stop a"),
                               .calls = {"child listall"}},
                              {.what = "condstop of another system",
                               .args = {"condstop", "a", "--user"},
                               .err = "pellworth: info: tavrel condstop: skipped, --user names "
                                      "another system\n"},
                          });
  for (std::string word : {"start", "stop", "reload", "restart"}) {
    // Both named units are up because reload would otherwise end with 2, as in the row above for a
    // unit that is down. Giving c before a shows that the command line's order is kept, and
    // a.service shows that the suffix is dropped before the tool sees the name.
    rows.push_back({.what = word + " with two units",
                    .db = {.up = {"a", "c"}},
                    .args = {word, "c", "a.service"},
                    .calls = {"child listall", "exec " + word + " c a"}});
    // A dry run still calls listall for real, since the printed line may name known units only. No
    // unit is up here, yet reload expects status 0 as well, because the tool is never asked.
    rows.push_back({.what = "dry-run " + word,
                    .args = {"--dry-run", word, "a", "b"},
                    .err = dry_exec(word + " a b"),
                    .calls = {"child listall"}});
  }
  tv::check_rows(rows);
}

// Every unit whose query gave 0 is restarted, in one exec after all the
// words; the others are not, and the query codes are not passed on.
TEST(TavrelLifecycle, TryRestart)
{
  // The calls shared by the rows that name a and b: one listall, then a query of its own for each
  // unit, in the order given. Rows with other units write their calls out in full.
  std::vector<std::string> const queries = {"child listall", "child isup a", "child isup b"};
  // Works on a copy, so that a row's extra call does not leak into the rows that use queries after
  // it.
  auto with = [&queries](std::string more) {
    std::vector<std::string> all = queries;
    all.push_back(std::move(more));
    return all;
  };
  // With a up, "try-restart a b" asks isup a and prints "active", asks isup b and prints
  // "inactive", then execs "restart a". That exec comes last, so its status, 4 in one row, is the
  // command's; when no unit is up there is no exec and the status is 0. A query that exits with 1
  // or is killed prints "unknown" and counts as not up. In a dry run the queries are printed
  // instead of run and each unit counts as up, which is why b is "active" there although the
  // database has only a up.
  tv::check_rows({
      {.what = "the unit that is up is restarted",
       .db = {.up = {"a"}},
       .args = {"try-restart", "a", "b"},
       .out = "active\ninactive\n",
       .calls = with("exec restart a")},
      {.what = "the first unit inactive",
       .db = {.up = {"b"}},
       .args = {"try-restart", "a", "b"},
       .out = "inactive\nactive\n",
       .calls = with("exec restart b")},
      {.what = "all active: all restarted",
       .db = {.up = {"a", "b"}},
       .args = {"try-restart", "a", "b"},
       .out = "active\nactive\n",
       .calls = with("exec restart a b")},
      {.what = "none up: nothing run, 0",
       .args = {"try-restart", "a", "b"},
       .out = "inactive\ninactive\n",
       .calls = queries},
      {.what = "command-line order, duplicates passed twice",
       .db = {.up = {"a", "c"}},
       .args = {"try-restart", "c", "b", "a", "c.service"},
       .out = "active\ninactive\nactive\nactive\n",
       .calls = {"child listall", "child isup c", "child isup b", "child isup a", "child isup c",
                 "exec restart c a c"}},
      {.what = "an unknown answer is not up",
       .db = {.up = {"b"}, .faults = {{"isup.a", "exit 1\n"}}},
       .args = {"try-restart", "a", "b"},
       .out = "unknown\nactive\n",
       .calls = with("exec restart b")},
      {.what = "an unknown answer alone",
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
       .args = {"try-restart", "a", "b"},
       .status = 4,
       .out = "active\ninactive\n",
       .calls = with("exec restart a")},
      {.what = "a unit not known to korrel is not restarted, and changes no status",
       .db = {.up = {"a"}},
       .args = {"try-restart", "a", "nosuch"},
       .out = "active\n",
       .err = tv::skipped("try-restart", "nosuch"),
       .calls = {"child listall", "child isup a", "exec restart a"}},
      {.what = "only units not known to korrel",
       .args = {"try-restart", "nosuch"},
       .err = tv::skipped("try-restart", "nosuch"),
       .calls = {"child listall"}},
      {.what = "dry run: every unit counts as up",
       .db = {.up = {"a"}},
       .args = {"--dry-run", "try-restart", "a", "b"},
       .out = "active\nactive\n",
       .err = dry_spawn("isup a") + dry_spawn("isup b") + dry_exec("restart a b"),
       .calls = {"child listall"}},
      // The old spelling acts as try-restart, naming itself in its lines.
      {.what = "condrestart",
       .db = {.up = {"a"}},
       .args = {"condrestart", "a", "b", "nosuch"},
       .out = "active\ninactive\n",
       .err = tv::skipped("condrestart", "nosuch"),
       .calls = with("exec restart a")},
      {.what = "condrestart of another host",
       .args = {"-H", "h", "condrestart", "a"},
       .err = "pellworth: info: tavrel condrestart: skipped, --host names another system\n"},
  });
}

// The reload has to be a spawned child, because the front end must outlive it to see its code.
// Code 2 leads to a restart of the whole list, and that one is an exec, so its status is passed
// on. The other codes tried here end the command with 0, which means a failed reload is not
// reported through the status.
TEST(TavrelLifecycle, ReloadOrRestart)
{
  // Expected without any call: with no units to look up, the answer is given before listall would
  // run.
  std::string const nothing_marked =
      "pellworth: info: tavrel reload-or-restart --marked: nothing is marked on korrel\n";
  // One reload names both units; they are not reloaded one by one.
  std::vector<std::string> const reload_only = {"child listall", "child reload a b"};
  // The restart repeats the full list. When a is up and b is down, the single code 2 does not tell
  // which unit caused it, so a is restarted too.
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
      // korrel marks nothing: with units, --marked changes nothing.
      {.what = "--marked without units: nothing is marked",
       .args = {"reload-or-restart", "--marked"},
       .err = nothing_marked},
      {.what = "--marked without units in a dry run",
       .args = {"--dry-run", "--mar", "reload-or-restart"},
       .err = nothing_marked},
      {.what = "--marked with units",
       .db = {.up = {"a"}},
       .args = {"reload-or-restart", "--marked", "a", "b"},
       .calls = then_restart},
      {.what = "--marked with units in a dry run",
       .args = {"--dry-run", "reload-or-restart", "a", "--marked=x"},
       .err = dry_spawn("reload a"),
       .calls = {"child listall"}},
      {.what = "--marked of another system",
       .args = {"--user", "reload-or-restart", "--marked"},
       .err = "pellworth: info: tavrel reload-or-restart: skipped, --user names another system\n"},
      {.what = "--marked with another command: the warning",
       .args = {"restart", "--marked", "a"},
       .err = tv::warning,
       .calls = {"child listall", "exec restart a"}},
      {.what = "--marked without units, with another command",
       .args = {"restart", "--marked"},
       .status = 100,
       .err = tv::warning + "pellworth: usage: tavrel restart <unit> [<unit>...]\n"},
  };
  // Every code but 2 ends the command with 0, without a restart.
  for (std::string fault : {"exit 1\n", "exit 3\n", "exit 111\n", "exit 128\n", "exit 130\n",
                            "exit 255\n", "signal 9\n", "signal 2\n"}) {
    // Status stays at its default of 0 for each of these, 255 and the signals included. "signal 2"
    // keeps a death by signal 2 apart from an exit with code 2: confusing the two would add a
    // restart to the calls. The fault sits on a alone, and the one reload of a and b still ends
    // with it.
    rows.push_back({.what = "reload: " + fault,
                    .db = {.faults = {{"reload.a", fault}}},
                    .args = {"reload-or-restart", "a", "b"},
                    .calls = reload_only});
  }
  tv::check_rows(rows);
}

// The reload, and the restart on code 2, for the units that are up only.
TEST(TavrelLifecycle, TryReloadOrRestart)
{
  // All queries come before the reload, so the list of units that are up is complete when the
  // single reload is made.
  std::vector<std::string> const queries = {"child listall", "child isup a", "child isup b"};
  // Takes a list, unlike its namesake in the test above, because up to two calls can follow the
  // queries: the reload and then the restart.
  auto with = [&queries](std::vector<std::string> more) {
    std::vector<std::string> all = queries;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // In the second row isup finds a down and b up, "reload b" answers 2, and "restart b" is exec'd
  // and gives the status 6. Units that are down never reach the reload, so code 2 has to come from
  // a fault here. A reload that exits with 1 ends the command with 0 and no restart. A unit named
  // twice is queried twice and appears twice in the one reload. The dry run counts a as up, prints
  // the query and the reload, and stops before any restart. Under -q the words vanish while the
  // calls stay the same.
  tv::check_rows({
      {.what = "one inactive: the other reloaded",
       .db = {.up = {"a"}},
       .args = {"try-reload-or-restart", "a", "b"},
       .out = "active\ninactive\n",
       .calls = with({"child reload a"})},
      {.what = "one inactive, reload answers 2: the other restarted",
       .db = {.up = {"b"}, .faults = {{"reload.b", "exit 2\n"}, {"restart.b", "exit 6\n"}}},
       .args = {"try-reload-or-restart", "a", "b"},
       .status = 6,
       .out = "inactive\nactive\n",
       .calls = with({"child reload b", "exec restart b"})},
      {.what = "none up: nothing done",
       .args = {"try-reload-or-restart", "a", "b"},
       .out = "inactive\ninactive\n",
       .calls = queries},
      {.what = "duplicates passed twice",
       .db = {.up = {"a"}},
       .args = {"try-reload-or-restart", "a", "b", "a"},
       .out = "active\ninactive\nactive\n",
       .calls = {"child listall", "child isup a", "child isup b", "child isup a",
                 "child reload a a"}},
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
      // The three old spellings act as try-reload-or-restart: a cron job's
      // force-reload writes "active".
      {.what = "condreload, the reload answers 2",
       .db = {.up = {"a"}, .faults = {{"reload.a", "exit 2\n"}}},
       .args = {"condreload", "a"},
       .out = "active\n",
       .calls = {"child listall", "child isup a", "child reload a", "exec restart a"}},
      {.what = "force-reload",
       .db = {.up = {"a"}},
       .args = {"force-reload", "a", "b"},
       .out = "active\ninactive\n",
       .calls = with({"child reload a"})},
      {.what = "force-reload, quiet",
       .db = {.up = {"a"}},
       .args = {"-q", "force-reload", "a"},
       .calls = {"child listall", "child isup a", "child reload a"}},
      {.what = "reload-or-try-restart, nothing up",
       .args = {"reload-or-try-restart", "a", "nosuch"},
       .out = "inactive\n",
       .err = tv::skipped("reload-or-try-restart", "nosuch"),
       .calls = {"child listall", "child isup a"}},
      {.what = "--marked with an old spelling: the warning",
       .db = {.up = {"a"}},
       .args = {"force-reload", "--marked", "a"},
       .out = "active\n",
       .err = tv::warning,
       .calls = {"child listall", "child isup a", "child reload a"}},
  });
}

}  // namespace
