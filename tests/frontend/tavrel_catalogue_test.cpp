// Unit arguments against the service catalogue, end to end: what the command
// gets and which info lines come out; the listall output and its failures.
// The suffix and split rules are checked beside their units.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "tavrel_harness.hpp"

namespace
{

using tv::other_type;
using tv::row;
using tv::skipped;

std::string const listall_failed = "pellworth: fatal: tolvex listall failed\n";

TEST(TavrelCatalogue, WhatTheCommandGetsAndTheInfoLines)
{
  tv::setup const db = {.known = "foo\nbar\n"};
  std::vector<std::string> const only_listall = {"child listall"};
  tv::check_rows({
      {.what = ".service cut, order kept",
       .db = db,
       .args = {"restart", "foo.service", "bar"},
       .calls = {"child listall", "exec restart foo bar"}},
      {.what = "known, unknown and dropped mixed",
       .db = db,
       .args = {"restart", "nosuch", "bar", "x.socket", "other", "multi-user.target"},
       .err = skipped("restart", "nosuch") + other_type("restart", "x.socket") +
              skipped("restart", "other"),
       .calls = {"child listall", "exec restart bar"}},
      // A suffix that is no unit type is part of the name.
      {.what = "a dotted name is a service name",
       .db = {.known = "php8.2-fpm\na.b\n"},
       .args = {"restart", "php8.2-fpm.service", "a.b"},
       .calls = {"child listall", "exec restart php8.2-fpm a.b"}},
      {.what = "an unknown name's line leaves out the .service cut",
       .db = db,
       .args = {"stop", "nosuch.service", "bar.service"},
       .err = skipped("stop", "nosuch"),
       .calls = {"child listall", "exec stop bar"}},
      {.what = "a name ending in a dot",
       .db = db,
       .args = {"restart", "a."},
       .err = skipped("restart", "a."),
       .calls = only_listall},
      {.what = "another case of .service is no suffix",
       .db = {.known = "foo.Service\n"},
       .args = {"restart", "foo.Service", "foo.Service.service"},
       .calls = {"child listall", "exec restart foo.Service foo.Service"}},
      {.what = "stop of a socket and its service",
       .db = {.known = "ssh\n"},
       .args = {"stop", "ssh.socket", "ssh.service"},
       .err = other_type("stop", "ssh.socket"),
       .calls = {"child listall", "exec stop ssh"}},
      {.what = "the word as typed in the info line",
       .db = db,
       .args = {"Stop", "nosuch"},
       .err = skipped("Stop", "nosuch"),
       .calls = only_listall},
      {.what = "all dropped: the handler is not called",
       .db = db,
       .args = {"enable", "nosuch", "foo.timer"},
       .err = skipped("enable", "nosuch") + other_type("enable", "foo.timer"),
       .calls = only_listall},
      {.what = "all dropped before a handler with a usage line",
       .db = db,
       .args = {"is-active", "foo.socket"},
       .status = 3,
       .err = other_type("is-active", "foo.socket"),
       .calls = only_listall},
      {.what = "a target alone: nothing at all",
       .db = db,
       .args = {"restart", "foo.target"},
       .calls = only_listall},
  });
}

// Each unit type that korrel does not run, even where the catalogue lists
// the name with its suffix; words outside the table write the line too.
TEST(TavrelCatalogue, UnitsOfAnotherTypeAreNotRun)
{
  std::vector<row> rows;
  for (std::string suffix : {".socket", ".device", ".mount", ".automount", ".swap", ".path",
                             ".timer", ".slice", ".scope"}) {
    std::string const name = "foo" + suffix;
    rows.push_back({.what = name,
                    .db = {.known = "foo\n" + name + "\n"},
                    .args = {"restart", name, "foo"},
                    .err = other_type("restart", name),
                    .calls = {"child listall", "exec restart foo"}});
  }
  for (std::string word : {"show", "preset", "frobnicate"}) {
    rows.push_back({.what = word,
                    .args = {word, "apt.timer"},
                    .err = other_type(word, "apt.timer"),
                    .calls = {"child listall"}});
  }
  tv::check_rows(rows);
}

// A PATH whose first tolvex leaves a process behind, its output elsewhere,
// each time it runs, and then runs the stand-in; sleep is found after it.
std::string path_with_a_lingering_tool(tv::state const &st)
{
  std::string bin = st.dir() + "/lingering-bin";
  if (mkdir(bin.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + bin);
  kc::write_file(bin + "/tolvex",
                 "#!/bin/bash\nsleep 20 >/dev/null 2>&1 &\nexec -a tolvex " + tv::standin_dir +
                     "/tolvex \"$@\"\n",
                 0755);
  return bin + ":/usr/bin:/bin";
}

TEST(TavrelCatalogue, ListallOutputAndFailures)
{
  std::vector<std::string> const restart_a = {"child listall", "exec restart a"};
  std::vector<std::string> const only_listall = {"child listall"};
  std::vector<row> rows = {
      {.what = "the tool's extra output is part of the catalogue",
       .db = {.faults = {{"listall", "stdout x\\n\n"}}},
       .args = {"--dry-run", "restart", "x", "a"},
       .err = tv::dry_exec("restart x a"),
       .calls = {"child listall"}},
      {.what = "the tool's stderr passes through",
       .db = {.faults = {{"listall", "stderr note\\n\n"}}},
       .args = {"restart", "a"},
       .err = "note\n",
       .calls = restart_a},
      {.what = "the tool's stderr comes before the fatal line",
       .db = {.faults = {{"listall", "stderr database locked\\n\nexit 3\n"}}},
       .args = {"restart", "a"},
       .status = 111,
       .err = "database locked\n" + listall_failed,
       .calls = only_listall},
      {.what = "a failed query with a word outside the table",
       .db = {.faults = {{"listall", "exit 1\n"}}},
       .args = {"frobnicate", "a"},
       .status = 111,
       .err = listall_failed,
       .calls = only_listall},
      {.what = "a failed query in dry-run mode",
       .db = {.faults = {{"listall", "exit 1\n"}}},
       .args = {"--dry-run", "restart", "a"},
       .status = 111,
       .err = listall_failed,
       .calls = only_listall},
  };
  // 4,616 bytes with no final newline, read as 4,096 and 520: a buffer grown
  // for the bytes alone would be exactly full, leaving no byte to end the
  // last name in (which the sanitizer build sees).
  rows.push_back({.what = "4,616 bytes, the last name unterminated",
                  .db = {.known = std::string(4608, 'f') + "\nlast-kc"},
                  .args = {"restart", "last-kc"},
                  .calls = {"child listall", "exec restart last-kc"}});
  // The pipe's ends close on exec: a process that listall leaves behind
  // holds neither, so the end of listall's output is seen at once, not 20
  // seconds later; half of that is room for a busy machine.
  rows.push_back({.what = "a process left behind by listall",
                  .db = {.up = {"a"}},
                  .args = {"is-active", "a"},
                  .options = {.timeout_ms = 10000},
                  .path = path_with_a_lingering_tool,
                  .out = "active\n",
                  .calls = {"child listall", "child isup a"}});
  // Whatever listall printed first, a failure is the front end's own.
  for (std::string fault :
       {"stdout a\\n\nexit 1\n", "exit 200\n", "signal 9\n", "stdout a\\nb\\n\nsignal 15\n"}) {
    rows.push_back({.what = "listall: " + fault,
                    .db = {.faults = {{"listall", fault}}},
                    .args = {"restart", "a"},
                    .status = 111,
                    .err = listall_failed,
                    .calls = only_listall});
  }
  tv::check_rows(rows);
}

// More output than a pipe holds: everything is read before the wait.
TEST(TavrelCatalogue, OutputLargerThanAPipe)
{
  tv::state st({.known = "a\n"});
  kc::write_file(st.dir() + "/listall_extra", "200000");
  tv::outcome o = tv::run(st, {"restart", "u1", "u200000", "u200001", "a"});
  EXPECT_EQ(o.r.exit_code, 0);
  EXPECT_EQ(o.r.err, skipped("restart", "u200001"));
  EXPECT_EQ(o.calls, (std::vector<std::string>{"child listall", "exec restart u1 u200000 a"}));
}

// The stand-in turns the front end's reading end non-blocking in the middle
// of the output, so the next read fails with EAGAIN while the tool still
// runs and later exits 0. A catalogue cut short there must not count.
TEST(TavrelCatalogue, AFailedReadIsFatal)
{
  tv::state st({.faults = {{"listall", "nonblock-reader\nstdout a\\n\nhold\nexit 0\n"}}});
  tv::outcome o = tv::run(st, {"restart", "a"});
  if (o.r.err.rfind("tolvex: fatal: nonblock-reader", 0) == 0) {
    GTEST_SKIP() << "cannot reach the front end's descriptor: " << o.r.err;
  }
  EXPECT_EQ(o.r.exit_code, 111);
  EXPECT_EQ(o.r.out, "");
  EXPECT_EQ(o.r.err,
            "pellworth: fatal: unable to read tolvex listall output: Resource temporarily "
            "unavailable\n");
  EXPECT_EQ(o.calls, (std::vector<std::string>{"child listall"}));
}

}  // namespace
