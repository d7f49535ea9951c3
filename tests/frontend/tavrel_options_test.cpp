// Command line: help, version, the one warning line, dry-run, how options
// and their arguments are taken apart, and the command table.
#include <gtest/gtest.h>

#include "tavrel_harness.hpp"

namespace
{

using tv::dry_exec;
using tv::row;
using tv::skipped;
using tv::warning;

// Expected on standard error, as the usage pointer is. Rows compare the whole stream, so a newline
// added at the end would fail each version row.
std::string const version = "pellworth: version: 0.1.0.0";  // no newline
// Names the word without "tavrel" in front of it, unlike the lines for skipped units, so the
// harness's helpers cannot build it.
std::string const daemon_reload =
    "pellworth: info: daemon-reload: no-op on korrel (the database is compiled when units "
    "change)\n";

// Help and version are answered before anything else: no call is made, ignored options bring no
// warning, and the units on the command line are not looked at. Of the two, the one that stands
// first on the command line wins.
TEST(TavrelOptions, HelpVersionAndMissingCommandWord)
{
  // The same line serves two outcomes: status 0 when help was asked for, 100 when the command word
  // is missing.
  std::string const usage = tv::usage_pointer();
  // In "-q -t x" the x is the argument of -t, so no command word is left and the status is 100.
  // "-h" is found even behind the units and behind an unknown option, because the options are read
  // to the end of the line before the command acts. An argument that help or version does not
  // take, as in "--help=x", changes nothing.
  tv::check_rows({
      {.what = "no arguments", .args = {}, .status = 100, .err = usage},
      {.what = "options only: no warning", .args = {"--no-pager"}, .status = 100, .err = usage},
      {.what = "short options with an argument only",
       .args = {"-q", "-t", "x"},
       .status = 100,
       .err = usage},
      {.what = "dry-run only", .args = {"--dry-run"}, .status = 100, .err = usage},
      {.what = "--help", .args = {"--help"}, .err = usage},
      {.what = "-h behind the units and an ignored option",
       .args = {"restart", "a", "--bogus", "-h"},
       .err = usage},
      {.what = "h in a cluster of short options", .args = {"-qh", "restart", "a"}, .err = usage},
      {.what = "abbreviated help", .args = {"--he", "start", "a"}, .err = usage},
      {.what = "--version", .args = {"--version"}, .err = version},
      {.what = "version after an ignored option and before a command",
       .args = {"--no-pager", "--version", "restart", "a"},
       .err = version},
      {.what = "version hides a later help", .args = {"--version", "--help"}, .err = version},
      {.what = "help before version wins", .args = {"--help", "--version"}, .err = usage},
      {.what = "abbreviated version", .args = {"--vers"}, .err = version},
      {.what = "help with an argument is still help",
       .args = {"--help=x", "stop", "a"},
       .err = usage},
      {.what = "version with an argument is still version",
       .args = {"stop", "a", "--version=1"},
       .err = version},
  });
}

// An option that is ignored must still be taken apart correctly: if its argument were left behind,
// it would be read as the command word or as a unit. However many options are ignored, there is
// one warning, it comes before other lines, and the command runs with its usual status.
TEST(TavrelOptions, IgnoredOptionsAndTheirArguments)
{
  // What remains when parsing leaves exactly the word restart and the unit a. A stray argument
  // taken for a unit would show up here or as a skipped line.
  std::vector<std::string> const restart_a = {"child listall", "exec restart a"};
  // "--prop restart restart a" gives the first restart to the option and leaves "restart a". In
  // "-fiTrn 20 restart a" the last letter takes the 20; otherwise 20 would become the command
  // word. An ambiguous abbreviation such as "--no" takes no following word. For the row with "--"
  // the database lists "-q" as a unit, as listall would otherwise lead to a skipped line instead
  // of the exec. "--help" after "--" is such an unknown unit: it is skipped, no unit remains, and
  // the command ends with 0 without an exec.
  std::vector<row> rows = {
      {.what = "unknown long option",
       .args = {"--bogus", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "unknown short option",
       .args = {"-Z", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "ambiguous abbreviation",
       .args = {"--no", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "argument attached to an option that takes none",
       .args = {"--force=1", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "short option's argument missing at the end",
       .args = {"restart", "a", "-t"},
       .err = warning,
       .calls = restart_a},
      {.what = "long option's argument missing at the end",
       .args = {"restart", "a", "--type"},
       .err = warning,
       .calls = restart_a},
      {.what = "abbreviated long option takes the next word",
       .args = {"--prop", "restart", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "many ignored options, one warning",
       .args = {"-q", "--system", "-a", "--no-block", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "options between the units",
       .args = {"restart", "a", "-l", "b"},
       .err = warning,
       .calls = {"child listall", "exec restart a b"}},
      {.what = "warning before the info lines",
       .args = {"-l", "restart", "nosuch", "a"},
       .err = warning + skipped("restart", "nosuch"),
       .calls = restart_a},
      {.what = "-- ends the options",
       .db = {.known = "a\n-q\n"},
       .args = {"restart", "--", "-q", "a"},
       .calls = {"child listall", "exec restart -q a"}},
      {.what = "-- before the command word", .args = {"--", "restart", "a"}, .calls = restart_a},
      {.what = "--help after -- is a unit",
       .args = {"restart", "--", "--help"},
       .err = skipped("restart", "--help"),
       .calls = {"child listall"}},
      {.what = "an ambiguous abbreviation of no target option",
       .args = {"--v", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "--re is no --root",
       .args = {"--re=x", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "a missing argument of no target option",
       .args = {"restart", "a", "--lines"},
       .err = warning,
       .calls = restart_a},
      {.what = "a cluster ending in a letter that takes an argument",
       .args = {"-fiTrn", "20", "restart", "a"},
       .err = warning,
       .calls = restart_a},
  };
  tv::check_rows(rows);
}

// The option holds for the whole command line wherever it stands, since no call is made before all
// options have been read. Listall is still run for real; what a dry run replaces is the call that
// would act.
TEST(TavrelOptions, DryRun)
{
  // An "exec" entry in the calls of any of these rows would mean that the tool was really run.
  // "--dry-run=yes" and "--dr=" bring no warning either; the one warning in this table belongs to
  // --no-block.
  tv::check_rows({
      {.what = "before the command word",
       .args = {"--dry-run", "restart", "a", "b"},
       .err = dry_exec("restart a b"),
       .calls = {"child listall"}},
      {.what = "after the units",
       .args = {"restart", "a", "--dry-run"},
       .err = dry_exec("restart a"),
       .calls = {"child listall"}},
      {.what = "abbreviated",
       .args = {"--dry", "stop", "a"},
       .err = dry_exec("stop a"),
       .calls = {"child listall"}},
      // An argument to an option that takes none is an option error, but the
      // call is still a dry run: it never becomes the real thing.
      {.what = "with an argument",
       .args = {"--dry-run=yes", "restart", "a"},
       .err = dry_exec("restart a"),
       .calls = {"child listall"}},
      {.what = "abbreviated, with an empty argument",
       .args = {"stop", "--dr=", "a"},
       .err = dry_exec("stop a"),
       .calls = {"child listall"}},
      {.what = "with an ignored option: one warning",
       .args = {"--no-block", "--dry-run", "restart", "a"},
       .err = warning + dry_exec("restart a"),
       .calls = {"child listall"}},
  });
}

// An unknown word does nothing and ends with 0, but if units follow it, they are still checked
// through listall and the unknown ones reported. The same check comes before daemon-reload: when
// units were given and none of them is known, its own line is not written. A command without any
// units does reach its handler, which is how restart alone gets to its usage line.
TEST(TavrelOptions, WordsOutsideTheTableAndDaemonReload)
{
  // Names the word alone; the line for reload-or-restart has "--marked" after the word and is
  // spelled out where it is needed.
  auto nothing_marked = [](std::string const &word) {
    return "pellworth: info: tavrel " + word + ": nothing is marked on korrel\n";
  };
  // The enqueue words do not look at their units: nosuch gets no skipped line and listall is not
  // run, unlike with frobnicate. Another system is still named first, and then the line about
  // marks is not written. "Restart" with a capital is just another unknown word, so a is looked up
  // and nothing is exec'd.
  tv::check_rows({
      // The newer words for the step after set-property, which is refused.
      {.what = "enqueue-marked",
       .args = {"enqueue-marked"},
       .err = nothing_marked("enqueue-marked")},
      {.what = "enqueue-marked-jobs with units: no listall",
       .args = {"enqueue-marked-jobs", "a", "nosuch"},
       .err = nothing_marked("enqueue-marked-jobs")},
      {.what = "enqueue-marked in a dry run",
       .args = {"--dry-run", "enqueue-marked", "a"},
       .err = nothing_marked("enqueue-marked")},
      {.what = "enqueue-marked of another system",
       .args = {"-H", "h", "enqueue-marked"},
       .err = "pellworth: info: tavrel enqueue-marked: skipped, --host names another system\n"},
      {.what = "--marked with enqueue-marked: the warning",
       .args = {"enqueue-marked", "--marked"},
       .err = warning + nothing_marked("enqueue-marked")},
      {.what = "unknown word alone", .args = {"frobnicate"}},
      {.what = "unknown word with units still queries",
       .args = {"frobnicate", "a", "nosuch"},
       .err = skipped("frobnicate", "nosuch"),
       .calls = {"child listall"}},
      {.what = "words are case-sensitive", .args = {"Restart", "a"}, .calls = {"child listall"}},
      {.what = "daemon-reload alone", .args = {"daemon-reload"}, .err = daemon_reload},
      {.what = "daemon-reload with a known unit",
       .args = {"daemon-reload", "a"},
       .err = daemon_reload,
       .calls = {"child listall"}},
      {.what = "daemon-reload with only an unknown unit",
       .args = {"daemon-reload", "nosuch"},
       .err = skipped("daemon-reload", "nosuch"),
       .calls = {"child listall"}},
      {.what = "dry-run daemon-reload",
       .args = {"--dry-run", "daemon-reload"},
       .err = daemon_reload},
      {.what = "a handler alone gets the empty list",
       .args = {"restart"},
       .status = 100,
       .err = "pellworth: usage: tavrel restart <unit> [<unit>...]\n"},
  });
}

// Whole command lines in which several rules meet: options before and after the word, "--",
// targets, quiet and unit suffixes. A change that keeps the single rules but alters their order
// can still fail here.
TEST(TavrelOptions, RealCallersKeepWorking)
{
  // The unit foo is enabled but not up, and each row copies this setup into a fresh state. The
  // enabled foo matters for the timer rows: foo.timer must not be answered as if it were foo.
  tv::setup const db = {.known = "foo\nbar\n", .enabled = {"foo"}};
  // "--machine .host" means this machine, so the stop is carried out with a warning; "1000@" names
  // another, so the command is skipped before listall and the line names --machine, not the --user
  // that follows it. For foo.timer no query is made although foo is known: is-enabled ends with 1
  // and is-active with 3, the codes for "no". Set-property has to fail with 1, since a caller that
  // saw 0 would rely on a mark that korrel does not keep.
  tv::check_rows({
      {.what = "is-enabled after --",
       .db = db,
       .args = {"--system", "is-enabled", "--", "foo"},
       .out = "enabled\n",
       .calls = {"child listall", "child isenabled foo"}},
      {.what = "quiet start",
       .db = db,
       .args = {"--quiet", "--system", "start", "foo"},
       .calls = {"child listall", "exec start foo"}},
      {.what = "preset is an unknown word",
       .db = db,
       .args = {"--root=/", "--system", "--preset-mode=enable-only", "preset", "foo"},
       .err = warning,
       .calls = {"child listall"}},
      {.what = "this machine with a separate argument",
       .db = db,
       .args = {"--machine", ".host", "--system", "stop", "foo"},
       .err = warning,
       .calls = {"child listall", "exec stop foo"}},
      {.what = "a user's manager runs nothing",
       .db = db,
       .args = {"--machine", "1000@", "--user", "stop", "foo"},
       .err = "pellworth: info: tavrel stop: skipped, --machine names another system\n"},
      {.what = "show with a property",
       .db = db,
       .args = {"-p", "LoadState", "show", "foo"},
       .err = warning,
       .calls = {"child listall"}},
      {.what = "daemon-reload",
       .db = db,
       .args = {"--system", "daemon-reload"},
       .err = daemon_reload},
      // A package helper defers the restart of an upgraded daemon by marking
      // it; refused, it restarts at once.
      {.what = "the mark of a deferred restart is refused",
       .db = db,
       .args = {"--quiet", "--system", "set-property", "foo.service", "Markers=+needs-restart"},
       .status = 1,
       .err = "pellworth: fatal: tavrel set-property: not carried out on korrel\n"},
      // The start helper's two probes of a timer it may start.
      {.what = "the helper asks whether a timer is enabled",
       .db = db,
       .args = {"--system", "is-enabled", "--", "foo.timer"},
       .status = 1,
       .err = "pellworth: info: tavrel is-enabled foo.timer: skipped, korrel runs services only\n",
       .calls = {"child listall"}},
      {.what = "the helper asks whether a timer is active",
       .db = db,
       .args = {"--system", "--quiet", "is-active", "--", "foo.timer"},
       .status = 3,
       .err = "pellworth: info: tavrel is-active foo.timer: skipped, korrel runs services only\n",
       .calls = {"child listall"}},
      {.what = "a monitor asks whether the system runs",
       .db = db,
       .args = {"--system", "is-system-running"},
       .out = "running\n"},
      {.what = "the helper's later restart of what is marked",
       .db = db,
       .args = {"--quiet", "--system", "reload-or-restart", "--marked"},
       .err = "pellworth: info: tavrel reload-or-restart --marked: nothing is marked on korrel\n"},
  });
}

// -q and --quiet take the words off standard output, and nothing else; the
// options tavrel does as asked bring no warning.
TEST(TavrelOptions, QuietAndTheOptionsDoneAsAsked)
{
  // With a up and b down: nothing on standard output, the status, the calls
  // after listall, and whether another option brings the warning.
  struct quiet_case {
    // Also used, printed as a list, as the name of the row, so a failure shows the command line it
    // belongs to.
    std::vector<std::string> args;
    // With the words gone this is the answer the caller gets: with b down, "is-active a b" gives
    // 3, and with b not enabled, "is-enabled b a" gives 1.
    int status;
    // Written without "child", which the loop below adds; an entry that starts with "exec" is kept
    // as it is.
    std::vector<std::string> calls;
    // True where an option was ignored, such as the a in "-aq", or a --user that a later --system
    // overrides. A repeated --system overrides nothing and stays without a warning.
    bool warned = false;
  } const cases[] = {
      // What package helpers send.
      {{"--system", "--quiet", "is-active", "--", "a"}, 0, {"isup a"}},
      {{"-q", "is-active", "a", "b"}, 3, {"isup a", "isup b"}},
      {{"--q", "is-active", "a"}, 0, {"isup a"}},
      {{"is-active", "b", "--qui"}, 3, {"isup b"}},
      {{"is-active", "a", "--quiet=x"}, 0, {"isup a"}},
      {{"-aq", "is-active", "a"}, 0, {"isup a"}, true},
      {{"--system", "--quiet", "--no-legend", "is-active", "a"}, 0, {"isup a"}, true},
      // is-enabled answers through its status.
      {{"-q", "is-enabled", "b", "a"}, 1, {"isenabled b", "isenabled a"}},
      {{"--system", "--quiet", "is-enabled", "--", "a"}, 0, {"isenabled a"}},
      {{"-q", "try-restart", "a"}, 0, {"isup a", "exec restart a"}},
      {{"--quiet", "try-restart", "a", "b"}, 0, {"isup a", "isup b", "exec restart a"}},
      {{"-q", "try-reload-or-restart", "a"}, 0, {"isup a", "reload a"}},
      // Done as asked: no warning.
      {{"--no-pager", "restart", "a"}, 0, {"exec restart a"}},
      {{"restart", "--no-pa=x", "a"}, 0, {"exec restart a"}},
      {{"restart", "a", "--system"}, 0, {"exec restart a"}},
      {{"--system", "-q", "--system", "is-active", "a"}, 0, {"isup a"}},
      {{"--user", "-q", "--system", "is-active", "a"}, 0, {"isup a"}, true},
      {{"--system", "-q", "--user", "--system", "is-active", "a"}, 0, {"isup a"}, true},
      {{"--sys=x", "restart", "a"}, 0, {"exec restart a"}},
      {{"--now", "restart", "a"}, 0, {"exec restart a"}, true},
      {{"--wait", "restart", "a"}, 0, {"exec restart a"}, true},
      {{"-q", "is-failed", "a", "b"}, 1, {"isup a", "isup b"}},
  };
  // The unit b is known by default but neither up nor enabled, which gives each query one unit
  // that says yes and one that says no.
  tv::setup const db = {.up = {"a"}, .enabled = {"a"}};
  std::vector<row> rows = {
      {.what = "info lines stay",
       .args = {"-q", "restart", "nosuch", "a"},
       .err = skipped("restart", "nosuch"),
       .calls = {"child listall", "exec restart a"}},
      {.what = "dry-run lines stay",
       .args = {"-q", "--dry-run", "is-active", "b"},
       .err = tv::dry_spawn("isup b"),
       .calls = {"child listall"}},
      {.what = "the tool's own output stays",
       .db = {.faults = {{"isup.a", "stdout from the tool\\n\n"}}},
       .args = {"-q", "is-active", "a"},
       .status = 3,
       .out = "from the tool\n",
       .calls = {"child listall", "child isup a"}},
      {.what = "the listing stays",
       .db = {.known = "a\n"},
       .args = {"-q", "list-unit-files"},
       .out = "UNIT FILE\t\t\t\tSTATE\na.service\t\t\tdisabled\nNo unit files listed.\n\n",
       .calls = {"child listforecast"}},
      {.what = "--system overridden by --user: the warning and the skip",
       .args = {"--system", "--user", "restart", "a"},
       .err = warning + "pellworth: info: tavrel restart: skipped, --user names another system\n"},
  };
  // No row made here sets out, so each one expects an empty standard output; that default is the
  // actual check of the quiet option.
  for (auto const &c : cases) {
    // Each case names at least one unit, so listall comes first in all of them.
    std::vector<std::string> calls = {"child listall"};
    for (auto const &call : c.calls) {
      // "isup a" becomes "child isup a", while "exec restart a" already has the form in which the
      // harness reports it.
      calls.push_back(call.starts_with("exec") ? call : "child " + call);
    }
    rows.push_back({.what = testing::PrintToString(c.args),
                    .db = db,
                    .args = c.args,
                    .status = c.status,
                    .err = c.warned ? warning : "",
                    .calls = calls});
  }
  tv::check_rows(rows);
}

// A command that needs units and has none gets its usage line, whatever the
// options name; the others go on to the next answer.
TEST(TavrelOptions, MissingUnitsComeFirst)
{
  std::vector<row> rows;
  // The words that cannot work on an empty list. Words such as list-unit-files and daemon-reload
  // are not among them because they have an answer without units.
  for (std::string word :
       {"is-active", "is-enabled", "is-failed", "start", "stop", "reload", "restart", "try-restart",
        "reload-or-restart", "try-reload-or-restart", "enable", "disable", "mask", "unmask"}) {
    // The three rows below expect exactly this text, so neither a warning nor a line about the
    // target may come with it.
    std::string const usage = "pellworth: usage: tavrel " + word + " <unit> [<unit>...]\n";
    // For a word that needs no units, --user alone leads to the skipped line and status 0; here
    // the missing units are noticed first and give 100.
    rows.push_back(
        {.what = "--user " + word, .args = {"--user", word}, .status = 100, .err = usage});
    // "--h" fits both --help and --host, so it is neither taken as a request for help nor as a
    // clear target, and the usage line comes before any answer about that.
    rows.push_back({.what = word + " --h=x", .args = {word, "--h=x"}, .status = 100, .err = usage});
    // The usage line goes to standard error, which -q leaves alone.
    rows.push_back({.what = "-q " + word, .args = {"-q", word}, .status = 100, .err = usage});
  }
  // The line says --host even though the row below uses the short form "-Hx", with the argument
  // attached.
  std::string const other_host =
      "pellworth: info: tavrel list-unit-files: skipped, --host names another system\n";
  // The warning is the one thing that may stand before the usage line. A dry run does not soften
  // the status: "stop -H" lacks both the host and the units and still ends with 100. "--now"
  // brings no warning with enable, while with restart it does. The last two rows show the other
  // side: without a need for units the target is looked at, and the command is skipped with status
  // 0.
  rows.insert(
      rows.end(),
      {
          {.what = "the warning stays, before the usage line",
           .args = {"--no-block", "restart"},
           .status = 100,
           .err = warning + "pellworth: usage: tavrel restart <unit> [<unit>...]\n"},
          {.what = "a missing host in a dry run",
           .args = {"--dry-run", "stop", "-H"},
           .status = 100,
           .err = "pellworth: usage: tavrel stop <unit> [<unit>...]\n"},
          {.what = "--now with enable",
           .args = {"enable", "--now"},
           .status = 100,
           .err = "pellworth: usage: tavrel enable <unit> [<unit>...]\n"},
          {.what = "list-unit-files needs none",
           .args = {"-Hx", "list-unit-files"},
           .err = other_host},
          {.what = "nor an unknown word",
           .args = {"--user", "frobnicate"},
           .err = "pellworth: info: tavrel frobnicate: skipped, --user names another system\n"},
      });
  tv::check_rows(rows);
}

// The unit manager's power commands, kill and set-property are refused,
// whatever the options and whatever follows; other words outside the table
// still do nothing.
TEST(TavrelOptions, RefusedWordsSayNo)
{
  // The line depends on the word alone. Units, a dry run or another target do not change it, so
  // one helper serves all the rows of this test.
  auto refused = [](std::string const &word) {
    return "pellworth: fatal: tavrel " + word + ": not carried out on korrel\n";
  };
  std::vector<row> rows;
  // Eleven words in four forms each make 44 rows, each of which expects no call at all.
  for (std::string word :
       {"halt", "poweroff", "reboot", "kexec", "soft-reboot", "suspend", "hibernate",
        "hybrid-sleep", "suspend-then-hibernate", "kill", "set-property"}) {
    // The status must not be 0, because a caller would then believe that the machine is going down
    // or that the signal was sent. Unknown words, by contrast, end with 0.
    rows.push_back({.what = word, .args = {word}, .status = 1, .err = refused(word)});
    // The missing skipped line for nosuch shows that the refusal comes before the units are looked
    // up.
    rows.push_back({.what = word + " with units: no listall",
                    .args = {word, "a", "nosuch"},
                    .status = 1,
                    .err = refused(word)});
    // A dry run of a refused word fails too, as there is no call it could print.
    rows.push_back({.what = "dry-run " + word,
                    .args = {"--dry-run", word},
                    .status = 1,
                    .err = refused(word)});
    // Naming another system does not turn the refusal into a skip with status 0, as it does for
    // enqueue-marked.
    rows.push_back({.what = "another host, " + word,
                    .args = {"-H", "host", word},
                    .status = 1,
                    .err = refused(word)});
  }
  // In "--h=x reboot -M" the unclear option and the missing argument both go unmentioned, since
  // the refusal needs no target. Ignored options such as -s still bring the one warning, ahead of
  // the refusal. Help is the exception that comes before it. The match is on the whole word in its
  // exact case: "Reboot" does nothing and ends with 0, and "reboots a" runs listall and no more.
  // Preset reports nosuch as not known and a.socket as another type, in the order given, and says
  // nothing about a.
  rows.insert(rows.end(),
              {
                  {.what = "the user's manager",
                   .args = {"--user", "suspend"},
                   .status = 1,
                   .err = refused("suspend")},
                  {.what = "an unclear target",
                   .args = {"--h=x", "reboot", "-M"},
                   .status = 1,
                   .err = refused("reboot")},
                  {.what = "its options are ignored with the warning",
                   .args = {"reboot", "--force", "--message=bye", "-ff"},
                   .status = 1,
                   .err = warning + refused("reboot")},
                  {.what = "--now with reboot",
                   .args = {"--now", "reboot"},
                   .status = 1,
                   .err = warning + refused("reboot")},
                  {.what = "log rotation's reload signal, in a dry run",
                   .args = {"--dry-run", "kill", "-s", "HUP", "a.service"},
                   .status = 1,
                   .err = warning + refused("kill")},
                  {.what = "set-property of the user's manager",
                   .args = {"--user", "set-property", "a", "CPUWeight=20"},
                   .status = 1,
                   .err = refused("set-property")},
                  {.what = "kill of the user's manager",
                   .args = {"kill", "--user", "--signal=TERM", "a"},
                   .status = 1,
                   .err = warning + refused("kill")},
                  {.what = "help still comes first",
                   .args = {"reboot", "--help"},
                   .err = tv::usage_pointer()},
                  {.what = "case-sensitive", .args = {"Reboot"}},
                  {.what = "preset's info lines stay",
                   .args = {"preset", "nosuch", "a.socket", "a"},
                   .err = tv::skipped("preset", "nosuch") + tv::other_type("preset", "a.socket"),
                   .calls = {"child listall"}},
                  {.what = "a word that starts like one",
                   .args = {"reboots", "a"},
                   .calls = {"child listall"}},
              });
  // Kept as they were: first installs call preset, and helpers read an empty
  // list-units as no per-user instance.
  for (std::string word : {"rescue", "emergency", "default", "isolate", "switch-root", "exit",
                           "preset", "daemon-reexec", "list-units", "show"}) {
    // Silent means no output, no call and status 0, so a caller cannot tell from the status that
    // nothing was done.
    rows.push_back({.what = word + " stays silent", .args = {word}});
    // The unit is known, so listall runs and leaves nothing to report.
    rows.push_back(
        {.what = word + " with a unit", .args = {word, "a"}, .calls = {"child listall"}});
  }
  tv::check_rows(rows);
}

}  // namespace
