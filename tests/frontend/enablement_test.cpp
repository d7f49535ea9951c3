// enable, disable, mask and unmask: the subcommand, compile and update
// steps, deferral by a boot transition, and failures of each step.
#include <gtest/gtest.h>

#include "tavrel.hpp"

namespace
{

using tv::dry_spawn;
using tv::row;

// Builds the info line for a step that answered 111. The step is named by its subcommand alone, so
// mask a is reported as "tolvex mask".
std::string deferred(std::string const &step)
{
  return "pellworth: info: tolvex " + step + ": deferred: boot transition in progress\n";
}

// Builds the fatal line for a step that failed. It comes after whatever the tool itself wrote to
// stderr.
std::string failed(std::string const &step)
{
  return "pellworth: fatal: tolvex " + step + " failed\n";
}

// The steps are children, not exec'd, because the front end has to regain control after each one
// to decide whether to go on.
TEST(Enablement, StepsInOrder)
{
  std::vector<row> rows;
  for (std::string word : {"enable", "disable", "mask", "unmask"}) {
    // The typed word is also the tool's subcommand. Units keep their command-line order, with
    // a.service cut to a, and go to the first step alone; compile and update run once, without
    // names.
    rows.push_back({word + " runs three steps",
                    {},
                    {word, "b", "a.service"},
                    0,
                    "",
                    "",
                    {"child listall", "child " + word + " b a", "child compile", "child update"}});
    // The empty call list shows that the usage error comes before the catalogue is read.
    rows.push_back({word + " without units",
                    {},
                    {word},
                    100,
                    "",
                    "pellworth: usage: tavrel " + word + " <unit> [<unit>...]\n",
                    {}});
    // A dry run still runs listall for real, since the units have to be checked. The three steps
    // are only printed, to stderr, and each counts as successful so that the next is shown.
    rows.push_back({"dry-run " + word,
                    {},
                    {"--dry-run", word, "a", "b"},
                    0,
                    "",
                    dry_spawn(word + " a b") + dry_spawn("compile") + dry_spawn("update"),
                    {"child listall"}});
  }
  // compile and update are left out too, as there is no change for them to take up.
  rows.push_back({"no unit kept: no step runs",
                  {},
                  {"enable", "nosuch"},
                  0,
                  "",
                  tv::skipped("enable", "nosuch"),
                  {"child listall"}});
  // A step's output doesn't affect the outcome: with exit 0, a note on stderr still lets update
  // run.
  rows.push_back({"the steps' output passes through",
                  {.faults = {{"compile", "stdout compiled\\n\nstderr a note\\n\n"}}},
                  {"enable", "a"},
                  0,
                  "compiled\n",
                  "a note\n",
                  {"child listall", "child enable a", "child compile", "child update"}});
  tv::check_rows(rows);
}

// The state table: each step's code decides between the next step, a
// deferral (111, status 0) and a failure (the code as status).
TEST(Enablement, DeferralAndFailure)
{
  // Each list is the one before plus one more call, so matching it exactly also proves that no
  // later step ran after a deferral or failure.
  std::vector<std::string> const step1 = {"child listall", "child mask a"};
  std::vector<std::string> const step2 = {"child listall", "child mask a", "child compile"};
  std::vector<std::string> const step3 = {"child listall", "child mask a", "child compile",
                                          "child update"};
  // The key is a subcommand, or a subcommand and a unit as in mask.a; each directive ends in a
  // newline. Fields not set here keep the setup's defaults.
  auto fault = [](std::string const &name, std::string const &directives) {
    return tv::setup{.faults = {{name, directives}}};
  };
  tv::check_rows({
      {"step 1 deferred",
       fault("mask.a", "exit 111\n"),
       {"mask", "a"},
       0,
       "",
       deferred("mask"),
       step1},
      {"step 1 fails", fault("mask.a", "exit 1\n"), {"mask", "a"}, 1, "", failed("mask"), step1},
      {"step 1 exits 200",
       fault("mask.a", "exit 200\n"),
       {"mask", "a"},
       128,
       "",
       failed("mask"),
       step1},
      {"step 1 killed by signal 15",
       fault("mask.a", "signal 15\n"),
       {"mask", "a"},
       143,
       "",
       failed("mask"),
       step1},
      {"compile deferred by the boot transition",
       {.boot_transition = true},
       {"mask", "a"},
       0,
       "",
       deferred("compile"),
       step2},
      {"compile fails",
       fault("compile", "exit 2\n"),
       {"mask", "a"},
       2,
       "",
       failed("compile"),
       step2},
      {"compile exits 100",
       fault("compile", "exit 100\n"),
       {"mask", "a"},
       100,
       "",
       failed("compile"),
       step2},
      {"update deferred",
       fault("update", "exit 111\n"),
       {"mask", "a"},
       0,
       "",
       deferred("update"),
       step3},
      {"update killed by signal 9",
       fault("update", "signal 9\n"),
       {"mask", "a"},
       137,
       "",
       failed("update"),
       step3},
      {"update exits 3",
       fault("update", "exit 3\n"),
       {"mask", "a"},
       3,
       "",
       failed("update"),
       step3},
      {"the tool's message, then the fatal line",
       {.masked = {"a"}},
       {"enable", "a"},
       1,
       "",
       "tolvex: fatal: service is masked: a\n" + failed("enable"),
       {"child listall", "child enable a"}},
      {"a failure of the stand-in itself is no deferral",
       fault("compile", "remove /nonexistent-kc\n"),
       {"enable", "a"},
       70,
       "",
       "tolvex: fatal: remove /nonexistent-kc: No such file or directory\n" + failed("compile"),
       {"child listall", "child enable a", "child compile"}},
      {"dry run runs nothing, boot transition or not",
       {.boot_transition = true},
       {"--dry-run", "enable", "a"},
       0,
       "",
       dry_spawn("enable a") + dry_spawn("compile") + dry_spawn("update"),
       {"child listall"}},
  });
}

}  // namespace
