// What real callers send and the environments they run in: POSIXLY_CORRECT,
// options that name another system, an inherited ignored SIGCHLD, PATH
// with empty elements, and catalogue lines holding NUL bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tavrel.hpp"

namespace
{

using namespace std::string_literals;
using tv::dry_exec;
using tv::row;
using tv::skipped;
using tv::warning;

// The calls a carried-out "restart a" leaves in the log, in order: listall runs as a child, then
// the front end turns into the tool by exec, so nothing can follow the exec entry.
std::vector<std::string> const restart_a = {"child listall", "exec restart a"};

// The word is repeated as typed and the option is given by its long name without dashes, whichever
// spelling was used. The text ends in a newline, so it can be appended directly to warning.
std::string other_system(std::string const &word, std::string const &option)
{
  return "pellworth: info: tavrel " + word + ": skipped, --" + option + " names another system\n";
}

// With POSIXLY_CORRECT set, getopt stops at the first word that is not an option. These rows place
// options behind the units and expect them to work as options all the same, with "--" still ending
// them.
TEST(Environment, PosixlyCorrectDoesNotEndTheOptions)
{
  tv::env_list const posix = {{"POSIXLY_CORRECT", "1"}};
  // In the "--" row the catalogue lists a unit called --dry-run, so that word passes as a known
  // unit instead of being skipped. In the try-restart row the variable is reported twice, by
  // listall and by isup; a is inactive, so restart never starts and its report is not expected.
  std::vector<row> rows = {
      {"dry-run after the units",
       {},
       {"restart", "a", "--dry-run"},
       0,
       "",
       dry_exec("restart a"),
       {"child listall"}},
      {"help after the units", {}, {"restart", "a", "--help"}, 0, "", tv::usage_pointer(), {}},
      {"an option between the units",
       {},
       {"restart", "a", "-q", "b"},
       0,
       "",
       warning,
       {"child listall", "exec restart a b"}},
      {"another system named after the units",
       {},
       {"restart", "a", "--user"},
       0,
       "",
       other_system("restart", "user"),
       {}},
      {"-- still ends the options",
       {.known = "a\n--dry-run\n"},
       {"restart", "--", "a", "--dry-run"},
       0,
       "",
       "",
       {"child listall", "exec restart a --dry-run"}},
      {"the children get the environment as it was",
       {.faults = {{"listall", "report env POSIXLY_CORRECT\n"},
                   {"isup", "report env POSIXLY_CORRECT\n"},
                   {"restart", "report env POSIXLY_CORRECT\n"}}},
       {"--quiet", "try-restart", "a"},
       0,
       "inactive\n",
       warning + "tolvex: env POSIXLY_CORRECT=1\ntolvex: env POSIXLY_CORRECT=1\n",
       {"child listall", "child isup a"}},
      {"the exec'd tool too",
       {.faults = {{"restart", "report env POSIXLY_CORRECT\n"}}},
       {"restart", "a"},
       0,
       "",
       "tolvex: env POSIXLY_CORRECT=1\n",
       restart_a},
  };
  // Set here for the whole table, replacing whatever env a row might carry, so a row added above
  // runs under the variable as well.
  for (auto &r : rows) r.env = posix;
  tv::check_rows(rows);
}

// Each form is tried in two positions, before the word and after the units, which makes 28 rows
// from the 14 forms. The empty call list in each row means that not even listall may be started.
TEST(OtherSystem, EveryFormOfTheFiveOptionsRunsNothing)
{
  // option is the long name the message must give, so -Hotherhost maps to host and the
  // abbreviation --ro= maps to root.
  struct option_form {
    std::string option;
    std::vector<std::string> words;
  } const forms[] = {
      {"root", {"--root=/srv/target"}},
      {"root", {"--root", "/srv/target"}},
      {"root", {"--ro=/srv/target"}},
      {"root", {"--root=relative-kc"}},
      {"host", {"-H", "otherhost"}},
      {"host", {"-Hotherhost"}},
      {"host", {"--host=otherhost"}},
      {"host", {"--host", "otherhost"}},
      {"machine", {"-M", "box"}},
      {"machine", {"-Mbox"}},
      {"machine", {"--machine=box"}},
      {"machine", {"--machine", "1000@"}},
      {"user", {"--user"}},
      {"global", {"--global"}},
  };
  std::vector<row> rows;
  for (auto const &form : forms) {
    std::string what = testing::PrintToString(form.words);
    // A value given as a separate word must be consumed with its option here: with "-H otherhost
    // disable a", taking otherhost for the word would change the word named in the message.
    std::vector<std::string> before = form.words;
    before.insert(before.end(), {"disable", "a"});
    rows.push_back(
        {what + " before the word", {}, before, 0, "", other_system("disable", form.option), {}});
    std::vector<std::string> after = {"restart", "a", "b"};
    after.insert(after.end(), form.words.begin(), form.words.end());
    rows.push_back(
        {what + " after the units", {}, after, 0, "", other_system("restart", form.option), {}});
  }
  tv::check_rows(rows);
}

// These rows fix which outcome wins when several apply. Help, version and the usage pointer for a
// missing word come before the skip; the skip comes before dry-run output, a word's own info line
// and a handler's usage line. Of several such options the first is named: --host=x --user -Mbox
// gives host. A warning about another option is still printed, ahead of the skip line.
TEST(OtherSystem, WhatCallersSend)
{
  tv::check_rows({
      {"package hook on a system image",
       {},
       {"--root=/srv/target", "disable", "atd"},
       0,
       "",
       other_system("disable", "root"),
       {}},
      {"another host",
       {},
       {"-H", "otherhost", "stop", "sshd"},
       0,
       "",
       other_system("stop", "host"),
       {}},
      {"the user's manager",
       {},
       {"--user", "restart", "x"},
       0,
       "",
       other_system("restart", "user"),
       {}},
      {"dry-run mode too",
       {},
       {"--dry-run", "--user", "restart", "a"},
       0,
       "",
       other_system("restart", "user"),
       {}},
      {"the word as typed, outside the table",
       {},
       {"--root=/srv/target", "--system", "--preset-mode=enable-only", "Preset", "foo"},
       0,
       "",
       warning + other_system("Preset", "root"),
       {}},
      {"a word alone: not even its info line",
       {},
       {"--user", "daemon-reload"},
       0,
       "",
       other_system("daemon-reload", "user"),
       {}},
      {"a handler alone: no usage line",
       {},
       {"--global", "restart"},
       0,
       "",
       other_system("restart", "global"),
       {}},
      {"the first such option is named",
       {},
       {"--host=x", "--user", "-Mbox", "restart", "a"},
       0,
       "",
       other_system("restart", "host"),
       {}},
      {"--system does not undo --user",
       {},
       {"--user", "--system", "restart", "a"},
       0,
       "",
       warning + other_system("restart", "user"),
       {}},
      {"help comes first",
       {},
       {"--user", "restart", "a", "--help"},
       0,
       "",
       tv::usage_pointer(),
       {}},
      {"version comes first",
       {},
       {"-Hx", "--version", "restart"},
       0,
       "",
       "pellworth: version: 0.1.0.0",
       {}},
      {"the usage pointer comes first",
       {},
       {"--root=/srv/target"},
       100,
       "",
       tv::usage_pointer(),
       {}},
  });
}

TEST(OtherSystem, OptionsNamingThisSystemAreIgnored)
{
  // A root counts as this system by where it leads, not by its spelling: /usr/.. resolves to /, so
  // comparing the text with "/" would not be enough. An empty root value is accepted as well, and
  // .host is the machine name for the local system.
  std::vector<std::vector<std::string>> const forms = {
      {"--root=/"},       {"--root", "//"}, {"--root="},         {"--root", ""}, {"--root=/./"},
      {"--root=/usr/.."}, {"-M", ".host"},  {"--machine=.host"}, {"-M.host"},    {"--system"},
  };
  std::vector<row> rows;
  for (auto const &form : forms) {
    std::vector<std::string> args = form;
    args.insert(args.end(), {"restart", "a"});
    // The warning is still expected, but the restart goes ahead, unlike the skip for a foreign
    // system.
    rows.push_back({testing::PrintToString(form), {}, args, 0, "", warning, restart_a});
  }
  tv::check_rows(rows);
}

// An ignored SIGCHLD is inherited through exec, and while it is ignored the kernel discards the
// status of ended children, so waiting for one fails with ECHILD. The rows depend on such
// statuses: is-active must tell a from b, and enable must see each step end before the next.
TEST(Signals, AnIgnoredSigchldIsResetFirst)
{
  std::string const header = "UNIT FILE\t\t\t\tSTATE\n";
  // The last row expects two "sigchld default" lines, one from the spawned isup and one from the
  // exec'd restart. Since an ignored signal stays ignored across exec, the second line shows that
  // the front end's own disposition has changed too.
  std::vector<row> rows = {
      {"is-active waits for every child",
       {.up = {"a"}},
       {"is-active", "a", "b"},
       3,
       "active\ninactive\n",
       "",
       {"child listall", "child isup a", "child isup b"}},
      {"enablement's three steps",
       {},
       {"enable", "a"},
       0,
       "",
       "",
       {"child listall", "child enable a", "child compile", "child update"}},
      {"list-unit-files",
       {.known = "a\n"},
       {"list-unit-files"},
       0,
       header + "a.service\t\t\tdisabled\nNo unit files listed.\n\n",
       "",
       {"child listforecast"}},
      {"children, spawned and exec'd, start with the default",
       {.up = {"a"}, .faults = {{"isup", "report sigchld\n"}, {"restart", "report sigchld\n"}}},
       {"try-restart", "a"},
       0,
       "active\n",
       "tolvex: sigchld default\ntolvex: sigchld default\n",
       {"child listall", "child isup a", "exec restart a"}},
  };
  // Applied to the finished table so that every row starts the front end with SIGCHLD ignored.
  for (auto &r : rows) r.ignore_sigchld = true;
  tv::check_rows(rows);
}

// A tolvex in the working directory is never run through an empty PATH
// element, and a PATH that names no directory finds nothing.
TEST(ToolLookup, EmptyPathElementsAreNotTheWorkingDirectory)
{
  tv::state st;
  std::string const cwd = st.dir() + "/cwd";
  ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
  // This one is executable and writes to stderr, so running it by mistake shows up in the
  // comparison of err.
  kc::write_file(cwd + "/tolvex", "#!/bin/sh\necho 'tolvex in the working directory' >&2\n", 0755);
  std::string const plain = st.dir() + "/plain";  // a tolvex that cannot be run, and a directory
  ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
  kc::write_file(plain + "/tolvex", "#!/bin/sh\n", 0644);
  std::string const dir_named = st.dir() + "/dir-named";
  ASSERT_EQ(mkdir(dir_named.c_str(), 0755), 0);
  // A directory cannot be executed even with its x bits set; the attempt is denied, and the search
  // has to move on to the next element.
  ASSERT_EQ(mkdir((dir_named + "/tolvex").c_str(), 0755), 0);

  std::string const standin = tv::standin_dir;
  // For is-active and restart the message names the tool and listall; the list-unit-files case
  // below expects the tool's name alone.
  std::string const listall_missing =
      "pellworth: fatal: unable to spawn tolvex listall: No such file or directory\n";
  // list-unit-files prints this before it starts the tool, so the header is expected on stdout
  // even in the case that ends with 111.
  std::string const header = "UNIT FILE\t\t\t\tSTATE\n";
  struct lookup_case {
    std::string path;
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::vector<std::string> calls;
  } const cases[] = {
      {"", {"is-active", "a"}, 111, "", listall_missing, {}},
      {"", {"restart", "a"}, 111, "", listall_missing, {}},
      {":", {"is-active", "a"}, 111, "", listall_missing, {}},
      {"/nonexistent-kc:", {"is-active", "a"}, 111, "", listall_missing, {}},
      {"",
       {"list-unit-files"},
       111,
       header,
       "pellworth: fatal: unable to spawn tolvex: No such file or directory\n",
       {}},
      {":" + standin + ":",
       {"is-active", "a"},
       3,
       "inactive\n",
       "",
       {"child listall", "child isup a"}},
      {"::" + standin, {"restart", "a"}, 0, "", "", restart_a},
      {dir_named + "::" + standin, {"restart", "a"}, 0, "", "", restart_a},
      {plain + ":",
       {"is-active", "a"},
       111,
       "",
       "pellworth: fatal: unable to spawn tolvex listall: Permission denied\n",
       {}},
      {plain + ":" + standin, {"restart", "a"}, 0, "", "", restart_a},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE("PATH=" + c.path + " " + testing::PrintToString(c.args));
    // One state serves all the cases, so the log is emptied to keep an earlier case's calls out of
    // this comparison.
    kc::write_file(st.dir() + "/calls.log", "");
    tv::run_args how{c.args, c.path};
    how.cwd = cwd;
    // An empty path field means "the stand-in first" to tv::run; say it here.
    if (c.path.empty()) how.env = {{"PATH", ""}};
    tv::outcome o = tv::run(st, how);
    EXPECT_EQ(o.r.exit_code, c.status);
    EXPECT_EQ(o.r.out, c.out);
    EXPECT_EQ(o.r.err, c.err);
    EXPECT_EQ(o.calls, c.calls);
  }
}

// listall deletes the only tolvex on PATH, whose other elements are empty:
// the calls after it fail as for a missing program, never "Success".
TEST(ToolLookup, ToolGoneAfterListallWithEmptyElements)
{
  // The same missing tool ends in two ways: restart fails at its final exec with 127, while
  // is-active fails to spawn a child, which is 111.
  struct gone_case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } const cases[] = {
      {{"restart", "a"},
       127,
       "pellworth: fatal: unable to exec tolvex: No such file or directory\n"},
      {{"is-active", "a"},
       111,
       "pellworth: fatal: unable to spawn tolvex: No such file or directory\n"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.args.front());
    // A new state for each case, because the fault deletes the tool that the next case needs for
    // its own listall.
    tv::state st;
    std::string bin = st.private_bin();
    st.fault("listall", "remove " + bin + "/tolvex\n");
    // Empty elements stand on both sides of bin, and the working directory holds a runnable
    // tolvex. If either element were read as the working directory, that script would run and its
    // line would appear in err.
    tv::run_args how{c.args, ":" + bin + ":"};
    how.cwd = st.dir();
    kc::write_file(st.dir() + "/tolvex", "#!/bin/sh\necho 'tolvex in the working directory' >&2\n",
                   0755);
    tv::outcome o = tv::run(st, how);
    EXPECT_EQ(o.r.exit_code, c.status);
    EXPECT_EQ(o.r.err, c.err);
    EXPECT_EQ(o.calls, (std::vector<std::string>{"child listall"}));
  }
}

// Started with descriptors 0 and 1 closed, the front end gets both ends of
// the listall pipe there; the tool's output must still reach it.
TEST(ToolLookup, ListallPipeOnTheStandardDescriptors)
{
  // A pipe takes the lowest free descriptors, here 0 and 1. With the write end already on 1,
  // dup2(1, 1) does nothing and would leave a close-on-exec flag in place, so the tool would start
  // without its stdout.
  tv::state st;
  tv::run_args how{{"restart", "a"}};
  how.close_stdin = true;
  how.close_stdout = true;
  tv::outcome o = tv::run(st, how);
  EXPECT_EQ(o.r.exit_code, 0);
  EXPECT_EQ(o.r.err, "");
  // The exec entry shows that the listing arrived, since a unit missing from it is skipped rather
  // than restarted. Stdout is closed, so it is not compared.
  EXPECT_EQ(o.calls, restart_a);
}

TEST(Catalogue, LinesHoldingNulNameNoService)
{
  // The s suffix keeps the embedded NULs; a plain literal would end at the first one, leaving
  // "a\nfoo". The lines are a, foo NUL bar, a lone NUL, and b.
  tv::setup const db = {.known = "a\nfoo\0bar\n\0\nb\n"s};
  // Cutting a line at its NUL would make foo, the empty name and c known. Each must be skipped
  // instead, .service being the empty name once its suffix is removed. The second row also
  // restarts b, so the lines after a NUL are still read.
  tv::check_rows({
      {"the name before the NUL is not known",
       db,
       {"restart", "foo", "a"},
       0,
       "",
       skipped("restart", "foo"),
       restart_a},
      {"a line starting with NUL is not the empty name",
       db,
       {"restart", "a", ".service", "b"},
       0,
       "",
       skipped("restart", ""),
       {"child listall", "exec restart a b"}},
      {"a last line with a NUL and no newline",
       {.known = "a\nc\0"s},
       {"restart", "c", "a"},
       0,
       "",
       skipped("restart", "c"),
       restart_a},
  });
}

}  // namespace
