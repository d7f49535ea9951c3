// Command line: help, version, the one warning line, dry-run, how options
// and their arguments are taken apart, and the command table.
#include <gtest/gtest.h>

#include "tavrel.hpp"

namespace
{

using tv::dry_exec;
using tv::row;
using tv::skipped;
using tv::warning;

std::string const version = "pellworth: version: 0.1.0.0";  // no newline
// Goes to stderr with status 0; no tool call belongs to it.
std::string const daemon_reload =
    "pellworth: info: daemon-reload: no-op on korrel (the database is compiled when units "
    "change)\n";

// The rows below compare against this text as a whole, so its form is checked here once.
TEST(OptionParsing, UsagePointerIsOneLineNamingTheManual)
{
  std::string const &line = tv::usage_pointer();
  std::string const prefix = "pellworth: usage: see ";
  // Asks for at least one character between the prefix and the final newline. It stops the test
  // early, so the checks below never run on a line that is too short.
  ASSERT_GT(line.size(), prefix.size() + 1) << line;
  EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
  // The first newline has to be the last character, which rules out both a second line and a
  // missing newline.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

// Everything here is settled while the options are read, before the catalogue query, so no row
// expects a call.
TEST(OptionParsing, HelpVersionAndMissingCommandWord)
{
  std::string const usage = tv::usage_pointer();
  // The same pointer goes to stderr both for --help and for a missing command word; the status, 0
  // or 100, tells them apart. The first of help and version on the line wins. Neither prints the
  // warning about ignored options, not even after --bogus, and a following command isn't run.
  tv::check_rows({
      {"no arguments", {}, {}, 100, "", usage, {}},
      {"options only: no warning", {}, {"--no-pager"}, 100, "", usage, {}},
      {"short options with an argument only", {}, {"-q", "-t", "x"}, 100, "", usage, {}},
      {"dry-run only", {}, {"--dry-run"}, 100, "", usage, {}},
      {"--help", {}, {"--help"}, 0, "", usage, {}},
      {"-h behind the units and an ignored option",
       {},
       {"restart", "a", "--bogus", "-h"},
       0,
       "",
       usage,
       {}},
      {"h in a cluster of short options", {}, {"-qh", "restart", "a"}, 0, "", usage, {}},
      {"abbreviated help", {}, {"--he", "start", "a"}, 0, "", usage, {}},
      {"--version", {}, {"--version"}, 0, "", version, {}},
      {"version after an ignored option and before a command",
       {},
       {"--no-pager", "--version", "restart", "a"},
       0,
       "",
       version,
       {}},
      {"version hides a later help", {}, {"--version", "--help"}, 0, "", version, {}},
      {"help before version wins", {}, {"--help", "--version"}, 0, "", usage, {}},
      {"abbreviated version", {}, {"--vers"}, 0, "", version, {}},
  });
}

// An ignored option has to vanish along with its argument and leave one warning, however many
// there are. A parser that took too few or too many words would change the exec line.
TEST(OptionParsing, IgnoredOptionsAndTheirArguments)
{
  std::vector<std::string> const restart_a = {"child listall", "exec restart a"};
  // In "--prop restart restart a" the first restart is the option's argument; if it weren't taken,
  // the second would be looked up as a unit and reported. In "-fiTrn 20" only the last letter, n,
  // takes the 20. After -- a word such as -q is a unit, so that row puts -q in the catalogue, and
  // -- itself causes no warning.
  std::vector<row> rows = {
      {"unknown long option", {}, {"--bogus", "restart", "a"}, 0, "", warning, restart_a},
      {"unknown short option", {}, {"-Z", "restart", "a"}, 0, "", warning, restart_a},
      {"ambiguous abbreviation", {}, {"--no", "restart", "a"}, 0, "", warning, restart_a},
      {"argument attached to an option that takes none",
       {},
       {"--quiet=1", "restart", "a"},
       0,
       "",
       warning,
       restart_a},
      {"short option's argument missing at the end",
       {},
       {"restart", "a", "-t"},
       0,
       "",
       warning,
       restart_a},
      {"long option's argument missing at the end",
       {},
       {"restart", "a", "--root"},
       0,
       "",
       warning,
       restart_a},
      {"short option, separate argument",
       {},
       {"-t", "service", "restart", "a"},
       0,
       "",
       warning,
       restart_a},
      {"short option, attached argument",
       {},
       {"-tservice", "restart", "a"},
       0,
       "",
       warning,
       restart_a},
      {"long option, attached argument",
       {},
       {"--type=service", "restart", "a"},
       0,
       "",
       warning,
       restart_a},
      {"long option, separate argument",
       {},
       {"--root", "/", "restart", "a"},
       0,
       "",
       warning,
       restart_a},
      {"abbreviated long option takes the next word",
       {},
       {"--prop", "restart", "restart", "a"},
       0,
       "",
       warning,
       restart_a},
      {"P takes an argument though it has no long row",
       {},
       {"-P", "restart", "restart", "a"},
       0,
       "",
       warning,
       restart_a},
      {"many ignored options, one warning",
       {},
       {"-q", "--system", "-a", "--no-block", "restart", "a"},
       0,
       "",
       warning,
       restart_a},
      {"options between the units",
       {},
       {"restart", "a", "-l", "b"},
       0,
       "",
       warning,
       {"child listall", "exec restart a b"}},
      {"warning before the info lines",
       {},
       {"-q", "restart", "nosuch", "a"},
       0,
       "",
       warning + skipped("restart", "nosuch"),
       restart_a},
      {"-- ends the options",
       {.known = "a\n-q\n"},
       {"restart", "--", "-q", "a"},
       0,
       "",
       "",
       {"child listall", "exec restart -q a"}},
      {"-- before the command word", {}, {"--", "restart", "a"}, 0, "", "", restart_a},
      {"--help after -- is a unit",
       {},
       {"restart", "--", "--help"},
       0,
       "",
       skipped("restart", "--help"),
       {"child listall"}},
      {"a cluster ending in a letter that takes an argument",
       {},
       {"-fiTrn", "20", "restart", "a"},
       0,
       "",
       warning,
       restart_a},
  };
  // Every short letter that takes an argument takes exactly the next word
  // or what is attached; the others take none.
  for (std::string letter : {"t", "p", "P", "s", "n", "o"}) {
    // The option stands before the command word, so if its argument weren't taken, 20 would become
    // the command.
    rows.push_back({"-" + letter + " 20",
                    {},
                    {"-" + letter, "20", "restart", "a"},
                    0,
                    "",
                    warning,
                    restart_a});
    // Here the option stands before the unit, so a letter that took the next word as well as the
    // attached 20 would swallow a and leave restart without units.
    rows.push_back({"-" + letter + "20",
                    {},
                    {"restart", "-" + letter + "20", "a"},
                    0,
                    "",
                    warning,
                    restart_a});
  }
  // The same position shows the opposite for these letters: were one of them to take an argument,
  // a would be lost.
  for (std::string letter : {"a", "l", "q", "f", "i", "T", "r"})
    rows.push_back({"-" + letter, {}, {"restart", "-" + letter, "a"}, 0, "", warning, restart_a});
  tv::check_rows(rows);
}

// --dry-run is obeyed wherever it stands, not ignored, so by itself it gives no warning.
TEST(OptionParsing, DryRun)
{
  // With an attached value the option is rejected and ignored like an unknown one: --dry-run=yes
  // prints the warning and restart really runs. In the other rows only listall is called and the
  // exec is printed to stderr, after the warning if there is one.
  tv::check_rows({
      {"before the command word",
       {},
       {"--dry-run", "restart", "a", "b"},
       0,
       "",
       dry_exec("restart a b"),
       {"child listall"}},
      {"after the units",
       {},
       {"restart", "a", "--dry-run"},
       0,
       "",
       dry_exec("restart a"),
       {"child listall"}},
      {"abbreviated", {}, {"--dry", "stop", "a"}, 0, "", dry_exec("stop a"), {"child listall"}},
      {"with an argument it is an option error",
       {},
       {"--dry-run=yes", "restart", "a"},
       0,
       "",
       warning,
       {"child listall", "exec restart a"}},
      {"with an ignored option: one warning",
       {},
       {"--no-pager", "--dry-run", "restart", "a"},
       0,
       "",
       warning + dry_exec("restart a"),
       {"child listall"}},
  });
}

// A word outside the table is accepted with status 0 and does nothing itself, but its units still
// go through the catalogue, so unknown ones are reported.
TEST(CommandTable, WordsOutsideTheTableAndDaemonReload)
{
  // An empty unit list and a list emptied by lookup are different cases. daemon-reload alone calls
  // its handler and prints the info line; "daemon-reload nosuch" loses its only unit, so the
  // handler isn't called and just the skipped line appears. For the same reason restart alone
  // reaches its handler and gets the usage error.
  tv::check_rows({
      {"unknown word alone", {}, {"frobnicate"}, 0, "", "", {}},
      {"unknown word with units still queries",
       {},
       {"frobnicate", "a", "nosuch"},
       0,
       "",
       skipped("frobnicate", "nosuch"),
       {"child listall"}},
      {"words are case-sensitive", {}, {"Restart", "a"}, 0, "", "", {"child listall"}},
      {"daemon-reload alone", {}, {"daemon-reload"}, 0, "", daemon_reload, {}},
      {"daemon-reload with a known unit",
       {},
       {"daemon-reload", "a"},
       0,
       "",
       daemon_reload,
       {"child listall"}},
      {"daemon-reload with only an unknown unit",
       {},
       {"daemon-reload", "nosuch"},
       0,
       "",
       skipped("daemon-reload", "nosuch"),
       {"child listall"}},
      {"dry-run daemon-reload", {}, {"--dry-run", "daemon-reload"}, 0, "", daemon_reload, {}},
      {"a handler alone gets the empty list",
       {},
       {"restart"},
       100,
       "",
       "pellworth: usage: tavrel restart <unit> [<unit>...]\n",
       {}},
  });
}

// Whole command lines that combine the rules tested one by one above.
TEST(RealCallers, KeepWorking)
{
  // Only foo is enabled, which gives the is-enabled row its answer.
  tv::setup const db = {.known = "foo\nbar\n", .enabled = {"foo"}};
  // LoadState and .host are taken as option arguments; otherwise they would be read as the command
  // word. preset and show are outside the table, so they check foo and end with 0. "--machine
  // .host" goes on as usual, while "1000@" with --user ends with 0 before the catalogue is read,
  // and its info line replaces the usual warning.
  tv::check_rows({
      {"is-enabled after --",
       db,
       {"--system", "is-enabled", "--", "foo"},
       0,
       "enabled\n",
       warning,
       {"child listall", "child isenabled foo"}},
      {"quiet start",
       db,
       {"--quiet", "--system", "start", "foo"},
       0,
       "",
       warning,
       {"child listall", "exec start foo"}},
      {"preset is an unknown word",
       db,
       {"--root=/", "--system", "--preset-mode=enable-only", "preset", "foo"},
       0,
       "",
       warning,
       {"child listall"}},
      {"this machine with a separate argument",
       db,
       {"--machine", ".host", "--system", "stop", "foo"},
       0,
       "",
       warning,
       {"child listall", "exec stop foo"}},
      {"a user's manager runs nothing",
       db,
       {"--machine", "1000@", "--user", "stop", "foo"},
       0,
       "",
       "pellworth: info: tavrel stop: skipped, --machine names another system\n",
       {}},
      {"show with a property",
       db,
       {"-p", "LoadState", "show", "foo"},
       0,
       "",
       warning,
       {"child listall"}},
      {"daemon-reload", db, {"--system", "daemon-reload"}, 0, "", warning + daemon_reload, {}},
  });
}

}  // namespace
