// start, stop, reload, restart and the three combined commands: what is
// exec'd or spawned, in which order, and which status comes out.
#include <gtest/gtest.h>

#include "tavrel.hpp"

namespace
{

using tv::dry_exec;
using tv::dry_spawn;
using tv::row;

// For all seven words the check for an empty unit list comes before any call, so the call list is
// empty and the status is 100.
TEST(Lifecycle, UsageWithoutUnits)
{
  std::vector<row> rows;
  for (std::string word : {"start", "stop", "reload", "restart", "try-restart", "reload-or-restart",
                           "try-reload-or-restart"}) {
    rows.push_back({word,
                    {},
                    {word},
                    100,
                    "",
                    "pellworth: usage: tavrel " + word + " <unit> [<unit>...]\n",
                    {}});
  }
  tv::check_rows(rows);
}

// After an exec none of the front end's code is left to alter the result, so the tool's status,
// signal and output reach the caller as they are.
TEST(Lifecycle, PlainCommandsExecTheTool)
{
  // Status 200 stays 200 here, whereas a spawned step of enable or mask would turn it into 128. In
  // the signal row the last field, 9, is the signal that has to end the process, and the status
  // field stays 0. Plain reload hands on the tool's 2 for a unit that is down, with no turn to
  // restart.
  std::vector<row> rows = {
      {"restart's status is the tool's",
       {.faults = {{"restart.a", "exit 1\n"}}},
       {"restart", "a", "b"},
       1,
       "",
       "",
       {"child listall", "exec restart a b"}},
      {"an exit status of 200 is not folded",
       {.faults = {{"restart.a", "exit 200\n"}}},
       {"restart", "a"},
       200,
       "",
       "",
       {"child listall", "exec restart a"}},
      {"the tool's death is the process's own",
       {.faults = {{"stop.a", "signal 9\n"}}},
       {"stop", "a"},
       0,
       "",
       "",
       {"child listall", "exec stop a"},
       9},
      {"the tool writes straight to the caller",
       {.faults = {{"start.b", "stdout started\\n\nstderr a note\\n\n"}}},
       {"start", "a", "b"},
       0,
       "started\n",
       "a note\n",
       {"child listall", "exec start a b"}},
      {"reload of a unit that is down",
       {},
       {"reload", "a"},
       2,
       "",
       "",
       {"child listall", "exec reload a"}},
  };
  for (std::string word : {"start", "stop", "reload", "restart"}) {
    // Both units are up because reload would answer 2 for one that is down, and this row expects 0
    // for all four words. Giving c before a shows that the order is not sorted.
    rows.push_back({word + " with two units",
                    {.up = {"a", "c"}},
                    {word, "c", "a.service"},
                    0,
                    "",
                    "",
                    {"child listall", "exec " + word + " c a"}});
    // The printed line is the exec form, as opposed to the spawn form used for steps the front end
    // waits for.
    rows.push_back({"dry-run " + word,
                    {},
                    {"--dry-run", word, "a", "b"},
                    0,
                    "",
                    dry_exec(word + " a b"),
                    {"child listall"}});
  }
  tv::check_rows(rows);
}

// restart is exec'd only if every unit answers that it is active; one that doesn't leaves all of
// them alone, the active ones included.
TEST(Lifecycle, TryRestart)
{
  // Both units are queried even when the first is already down, so the output has a line for each.
  std::vector<std::string> const queries = {"child listall", "child isup a", "child isup b"};
  // A unit that isn't active still ends the command with 0, unlike is-active, which gives 3. An
  // isup that exits 1 or is killed prints "unknown" and blocks the restart just as "inactive"
  // does. In a dry run no query runs, so each unit counts as active; otherwise the restart line
  // could not be shown.
  tv::check_rows({
      {"one unit inactive: nothing restarted",
       {.up = {"a"}},
       {"try-restart", "a", "b"},
       0,
       "active\ninactive\n",
       "",
       queries},
      {"the first unit inactive",
       {.up = {"b"}},
       {"try-restart", "a", "b"},
       0,
       "inactive\nactive\n",
       "",
       queries},
      {"all active: restart exec'd",
       {.up = {"a", "b"}},
       {"try-restart", "a", "b"},
       0,
       "active\nactive\n",
       "",
       {"child listall", "child isup a", "child isup b", "exec restart a b"}},
      {"an unknown answer",
       {.faults = {{"isup.a", "exit 1\n"}}},
       {"try-restart", "a"},
       0,
       "unknown\n",
       "",
       {"child listall", "child isup a"}},
      {"a query killed",
       {.faults = {{"isup.a", "signal 9\n"}}},
       {"try-restart", "a"},
       0,
       "unknown\n",
       "",
       {"child listall", "child isup a"}},
      {"the restart's status is passed on",
       {.up = {"a"}, .faults = {{"restart.a", "exit 4\n"}}},
       {"try-restart", "a"},
       4,
       "active\n",
       "",
       {"child listall", "child isup a", "exec restart a"}},
      {"dry run",
       {},
       {"--dry-run", "try-restart", "a", "b"},
       0,
       "active\nactive\n",
       dry_spawn("isup a") + dry_spawn("isup b") + dry_exec("restart a b"),
       {"child listall"}},
  });
}

// reload runs as a child because its code decides what follows: 2 leads to an exec of restart, and
// anything else ends the command with 0.
TEST(Lifecycle, ReloadOrRestart)
{
  // All units go into one reload call, so there is one answer for the whole group.
  std::vector<std::string> const reload_only = {"child listall", "child reload a b"};
  std::vector<std::string> const then_restart = {"child listall", "child reload a b",
                                                 "exec restart a b"};
  // In the second row just b is down, yet both a and b are restarted, because the 2 doesn't say
  // which unit it was for. A dry run gets no such answer, so it prints the reload and stops.
  std::vector<row> rows = {
      {"reload succeeds",
       {.up = {"a", "b"}},
       {"reload-or-restart", "a", "b"},
       0,
       "",
       "",
       reload_only},
      {"reload answers 2: restart",
       {.up = {"a"}},
       {"reload-or-restart", "a", "b"},
       0,
       "",
       "",
       then_restart},
      {"the restart's status is passed on",
       {.faults = {{"reload.a", "exit 2\n"}, {"restart.a", "exit 5\n"}}},
       {"reload-or-restart", "a", "b"},
       5,
       "",
       "",
       then_restart},
      {"dry run never reaches the restart",
       {},
       {"--dry-run", "reload-or-restart", "a"},
       0,
       "",
       dry_spawn("reload a"),
       {"child listall"}},
  };
  // Every code but 2 ends the command with 0, without a restart.
  for (std::string fault : {"exit 1\n", "exit 3\n", "exit 111\n", "exit 128\n", "exit 130\n",
                            "exit 255\n", "signal 9\n", "signal 2\n"}) {
    // Signal 2 has to be kept apart from exit code 2: in a raw wait status both could show up as a
    // 2, but only the exit code may lead to restart. Codes such as 1 or 255 are not passed on
    // either, so the caller sees 0.
    rows.push_back({"reload: " + fault,
                    {.faults = {{"reload.a", fault}}},
                    {"reload-or-restart", "a", "b"},
                    0,
                    "",
                    "",
                    reload_only});
  }
  tv::check_rows(rows);
}

// Puts the two rules together: first every unit has to be active, then the reload's code decides
// about the restart.
TEST(Lifecycle, TryReloadOrRestart)
{
  std::vector<std::string> const queries = {"child listall", "child isup a", "child isup b"};
  // Copies the shared queries before adding to them, so each row gets its own list and queries
  // stays unchanged for the next.
  auto with = [&queries](std::vector<std::string> more) {
    std::vector<std::string> all = queries;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // A unit that is up reloads with 0, so the row that needs a 2 has to force it with a fault. A
  // reload that fails with 1 still ends in status 0 without a restart. The dry run shows isup and
  // reload but no restart.
  tv::check_rows({
      {"one inactive: nothing done",
       {.up = {"a"}},
       {"try-reload-or-restart", "a", "b"},
       0,
       "active\ninactive\n",
       "",
       queries},
      {"all active, reload succeeds",
       {.up = {"a", "b"}},
       {"try-reload-or-restart", "a", "b"},
       0,
       "active\nactive\n",
       "",
       with({"child reload a b"})},
      {"all active, reload answers 2",
       {.up = {"a", "b"}, .faults = {{"reload.a", "exit 2\n"}}},
       {"try-reload-or-restart", "a", "b"},
       0,
       "active\nactive\n",
       "",
       with({"child reload a b", "exec restart a b"})},
      {"all active, reload fails",
       {.up = {"a", "b"}, .faults = {{"reload.a", "exit 1\n"}}},
       {"try-reload-or-restart", "a", "b"},
       0,
       "active\nactive\n",
       "",
       with({"child reload a b"})},
      {"dry run",
       {},
       {"--dry-run", "try-reload-or-restart", "a"},
       0,
       "active\n",
       dry_spawn("isup a") + dry_spawn("reload a"),
       {"child listall"}},
  });
}

}  // namespace
