// enable, disable, mask and unmask: the subcommand, compile and update
// steps, deferral by a boot transition, and failures of each step.
#include <gtest/gtest.h>

#include "tavrel_harness.hpp"

namespace
{

using tv::dry_spawn;
using tv::row;

// Expected when a step ends with 111. The row then keeps status 0, and no later step may appear
// among its calls.
std::string deferred(std::string const &step)
{
  return "pellworth: info: tolvex " + step + ": deferred: boot transition in progress\n";
}

// This is the front end's own line; anything the tool wrote to stderr comes before it, as in the
// row with the masked service.
std::string failed(std::string const &step)
{
  return "pellworth: fatal: tolvex " + step + " failed\n";
}

TEST(TavrelEnablement, StepsInOrder)
{
  std::vector<row> rows;
  // The four words differ only in the first subcommand, so one set of rows serves them all.
  for (std::string word : {"enable", "disable", "mask", "unmask"}) {
    // The units are given out of alphabetical order and one with its suffix: "b a.service" has to
    // arrive as "b a", in a single call for both.
    rows.push_back(
        {.what = word + " runs three steps",
         .args = {word, "b", "a.service"},
         .calls = {"child listall", "child " + word + " b a", "child compile", "child update"}});
    // No calls are expected, so the missing units must be noticed before the catalogue is read.
    rows.push_back({.what = word + " without units",
                    .args = {word},
                    .status = 100,
                    .err = "pellworth: usage: tavrel " + word + " <unit> [<unit>...]\n"});
    // listall really runs even here, because the front end needs the catalogue to know which units
    // to keep; the three steps are only printed.
    rows.push_back({.what = "dry-run " + word,
                    .args = {"--dry-run", word, "a", "b"},
                    .err = dry_spawn(word + " a b") + dry_spawn("compile") + dry_spawn("update"),
                    .calls = {"child listall"}});
  }
  // With every unit dropped, compile and update are left out as well, and the command still
  // succeeds.
  rows.push_back({.what = "no unit kept: no step runs",
                  .args = {"enable", "nosuch"},
                  .err = tv::skipped("enable", "nosuch"),
                  .calls = {"child listall"}});
  // The fault only adds output and names no exit code, so compile still succeeds and update has to
  // follow.
  rows.push_back({.what = "the steps' output passes through",
                  .db = {.faults = {{"compile", "stdout compiled\\n\nstderr a note\\n\n"}}},
                  .args = {"enable", "a"},
                  .out = "compiled\n",
                  .err = "a note\n",
                  .calls = {"child listall", "child enable a", "child compile", "child update"}});
  tv::check_rows(rows);
}

// The state table: each step's code decides between the next step, a
// deferral (111, status 0) and a failure (the code as status).
TEST(TavrelEnablement, DeferralAndFailure)
{
  // Each list ends with the step that receives the code under test, so a front end that went on
  // after a deferral or failure would show one call too many.
  std::vector<std::string> const step1 = {"child listall", "child mask a"};
  std::vector<std::string> const step2 = {"child listall", "child mask a", "child compile"};
  std::vector<std::string> const step3 = {"child listall", "child mask a", "child compile",
                                          "child update"};
  // A fault is keyed by the subcommand, with the unit after a dot where there is one: "mask.a"
  // hits step 1 for a, and "compile" hits step 2.
  auto fault = [](std::string const &name, std::string const &directives) {
    return tv::setup{.faults = {{name, directives}}};
  };
  // The statuses follow from how the step ended. Codes 1, 2, 3, 70 and 100 are passed on as they
  // are, while 200 comes out as 128. A death by signal gives 128 plus its number: 15 makes 143 and
  // 9 makes 137. The boot transition by itself puts off compile, so deferrals of the other two
  // steps are forced with a fault that exits 111.
  std::vector<std::string> const mask_a = {"mask", "a"};
  // One row a case, two lines a row.
  // clang-format off
  tv::check_rows({
      {.what = "step 1 deferred", .db = fault("mask.a", "exit 111\n"), .args = mask_a,
       .err = deferred("mask"), .calls = step1},
      {.what = "step 1 fails", .db = fault("mask.a", "exit 1\n"), .args = mask_a,
       .status = 1, .err = failed("mask"), .calls = step1},
      {.what = "step 1 exits 200", .db = fault("mask.a", "exit 200\n"), .args = mask_a,
       .status = 128, .err = failed("mask"), .calls = step1},
      {.what = "step 1 killed by signal 15", .db = fault("mask.a", "signal 15\n"), .args = mask_a,
       .status = 143, .err = failed("mask"), .calls = step1},
      {.what = "compile deferred by the boot transition", .db = {.boot_transition = true},
       .args = mask_a, .err = deferred("compile"), .calls = step2},
      {.what = "compile fails", .db = fault("compile", "exit 2\n"), .args = mask_a,
       .status = 2, .err = failed("compile"), .calls = step2},
      {.what = "compile exits 100", .db = fault("compile", "exit 100\n"), .args = mask_a,
       .status = 100, .err = failed("compile"), .calls = step2},
      {.what = "update deferred", .db = fault("update", "exit 111\n"), .args = mask_a,
       .err = deferred("update"), .calls = step3},
      {.what = "update killed by signal 9", .db = fault("update", "signal 9\n"), .args = mask_a,
       .status = 137, .err = failed("update"), .calls = step3},
      {.what = "update exits 3", .db = fault("update", "exit 3\n"), .args = mask_a,
       .status = 3, .err = failed("update"), .calls = step3},
      {.what = "the tool's message, then the fatal line", .db = {.masked = {"a"}},
       .args = {"enable", "a"}, .status = 1,
       .err = "tolvex: fatal: service is masked: a\n" + failed("enable"),
       .calls = {"child listall", "child enable a"}},
      {.what = "a failure of the stand-in itself is no deferral",
       .db = fault("compile", "remove /nonexistent-kc\n"), .args = {"enable", "a"}, .status = 70,
       .err = "tolvex: fatal: remove /nonexistent-kc: No such file or directory\n" +
              failed("compile"),
       .calls = {"child listall", "child enable a", "child compile"}},
      {.what = "dry run runs nothing, boot transition or not", .db = {.boot_transition = true},
       .args = {"--dry-run", "enable", "a"},
       .err = dry_spawn("enable a") + dry_spawn("compile") + dry_spawn("update"),
       .calls = {"child listall"}},
  });
  // clang-format on
}

// --now: enable then starts the units, disable and mask stop them, once the
// three steps have succeeded; a failed or deferred step starts and stops
// nothing.
TEST(TavrelEnablement, NowStartsOrStopsOnceTheStepsSucceeded)
{
  // The name may also be "start" here, which reaches the command run after the three steps and not
  // one of the steps.
  auto fault = [](std::string const &name, std::string const &directives) {
    return tv::setup{.faults = {{name, directives}}};
  };
  // This line comes right after the deferral line and names the start or stop that was dropped, so
  // the user knows it is still owed. A failed step gets no such line, and neither does unmask,
  // which has nothing to start or stop and answers --now with a warning.
  auto left = [](std::string const &subcommand) {
    return "pellworth: info: tolvex " + subcommand + ": not run, left to the boot transition\n";
  };
  // These are the steps for two units; compile and update take no unit names, so they run once
  // however many units are given.
  std::vector<std::string> const steps = {"child listall", "child enable a b", "child compile",
                                          "child update"};
  // The start list is built from the steps, so both stay in line if the sequence changes.
  std::vector<std::string> with_start = steps;
  // The start is an exec, so it can only come last: nothing of the front end is left to run after
  // it. That is also why a start that exits 5 makes the whole command end with 5, with no fatal
  // line from the front end. Both units go into this one call, in the order given.
  with_start.push_back("exec start a b");
  // One row a case, two lines a row.
  // clang-format off
  tv::check_rows({
      {.what = "enable --now starts", .args = {"enable", "--now", "a", "b"}, .calls = with_start},
      {.what = "--now before the word", .args = {"--now", "enable", "a", "b"}, .calls = with_start},
      {.what = "--now with an argument", .args = {"enable", "a", "b", "--now=1"}, .calls = with_start},
      {.what = "disable --now stops", .args = {"disable", "a", "--now"},
       .calls = {"child listall", "child disable a", "child compile", "child update", "exec stop a"}},
      {.what = "mask --now stops", .args = {"--now", "mask", "c.service", "a"},
       .calls = {"child listall", "child mask c a", "child compile", "child update", "exec stop c a"}},
      {.what = "the start's status is the command's", .db = fault("start", "exit 5\n"),
       .args = {"enable", "--now", "a", "b"}, .status = 5, .calls = with_start},
      {.what = "dry run", .args = {"--dry-run", "enable", "--now", "a"},
       .err = dry_spawn("enable a") + dry_spawn("compile") + dry_spawn("update") +
              tv::dry_exec("start a"),
       .calls = {"child listall"}},
      {.what = "step 1 fails: nothing started", .db = fault("enable.a", "exit 1\n"),
       .args = {"enable", "--now", "a"}, .status = 1, .err = failed("enable"),
       .calls = {"child listall", "child enable a"}},
      {.what = "compile fails: nothing stopped", .db = fault("compile", "exit 2\n"),
       .args = {"disable", "--now", "a"}, .status = 2, .err = failed("compile"),
       .calls = {"child listall", "child disable a", "child compile"}},
      {.what = "update killed: nothing started", .db = fault("update", "signal 9\n"),
       .args = {"enable", "--now", "a"}, .status = 137, .err = failed("update"),
       .calls = {"child listall", "child enable a", "child compile", "child update"}},
      {.what = "step 1 deferred: nothing stopped", .db = fault("mask.a", "exit 111\n"),
       .args = {"mask", "--now", "a"}, .err = deferred("mask") + left("stop"),
       .calls = {"child listall", "child mask a"}},
      {.what = "compile deferred by the boot transition", .db = {.boot_transition = true},
       .args = {"enable", "--now", "a", "b"}, .err = deferred("compile") + left("start"),
       .calls = {"child listall", "child enable a b", "child compile"}},
      {.what = "update deferred", .db = fault("update", "exit 111\n"),
       .args = {"disable", "--now", "a"}, .err = deferred("update") + left("stop"),
       .calls = {"child listall", "child disable a", "child compile", "child update"}},
      {.what = "unmask ignores --now", .args = {"unmask", "--now", "a"}, .err = tv::warning,
       .calls = {"child listall", "child unmask a", "child compile", "child update"}},
      {.what = "unmask, deferred: no line for --now", .db = {.boot_transition = true},
       .args = {"unmask", "--now", "a"}, .err = tv::warning + deferred("compile"),
       .calls = {"child listall", "child unmask a", "child compile"}},
      {.what = "no unit kept: nothing runs", .args = {"enable", "--now", "nosuch"},
       .err = tv::skipped("enable", "nosuch"), .calls = {"child listall"}},
      {.what = "another system: nothing runs", .args = {"enable", "--now", "a", "--user"},
       .err = "pellworth: info: tavrel enable: skipped, --user names another system\n"},
  });
  // clang-format on
}

}  // namespace
