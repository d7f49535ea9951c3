// Unit arguments against the service catalogue: suffix cutting and
// dropping, lookup, and how the listall output is collected and split.
#include <gtest/gtest.h>

#include <cstdio>

#include "tavrel.hpp"

namespace
{

using tv::row;
using tv::skipped;

// Expected on stderr, together with status 111, whenever listall ends in anything but exit 0. The
// tool's own code is not passed on: exits of 1, 3 and 200 and deaths by signal 9 and 15 all give
// this same line and status.
std::string const listall_failed = "pellworth: fatal: tolvex listall failed\n";

TEST(UnitFilter, SuffixesAndLookup)
{
  // The catalogue holds both foo and foo.service, so the rows can tell a cut name from an uncut
  // one, and a.b, which is known yet can't be reached by typing just a.b.
  tv::setup const db = {.known = "foo\nbar\na.b\nfoo.service\n"};
  // Expected when no unit is left: the catalogue was read, but no handler ran.
  std::vector<std::string> const only_listall = {"child listall"};
  // Cutting comes before lookup, and just once: foo.service.service becomes foo.service, which is
  // known and kept. Any other suffix drops the argument before lookup, so foo.timer leaves no info
  // line, while nosuch.service is cut to nosuch, looked up and reported. An argument of .service
  // is cut to the empty name, which is looked up like any other and reported. When nothing is left
  // the handler isn't called, so is-active foo.socket prints no usage line.
  tv::check_rows({
      {".service cut, order kept",
       db,
       {"restart", "foo.service", "bar"},
       0,
       "",
       "",
       {"child listall", "exec restart foo bar"}},
      {"command-line order",
       db,
       {"restart", "bar", "foo"},
       0,
       "",
       "",
       {"child listall", "exec restart bar foo"}},
      {"duplicates kept",
       db,
       {"restart", "foo", "foo.service", "foo"},
       0,
       "",
       "",
       {"child listall", "exec restart foo foo foo"}},
      {"other suffix dropped silently", db, {"restart", "foo.timer"}, 0, "", "", only_listall},
      {"suffix compared case-sensitively", db, {"restart", "foo.Service"}, 0, "", "", only_listall},
      {"trailing dot dropped", db, {"restart", "foo."}, 0, "", "", only_listall},
      {"a dotted name needs .service", db, {"restart", "a.b"}, 0, "", "", only_listall},
      {"only the last suffix is cut",
       db,
       {"restart", "a.b.service", "foo.service.service"},
       0,
       "",
       "",
       {"child listall", "exec restart a.b foo.service"}},
      {".service alone is the empty name",
       db,
       {"restart", ".service"},
       0,
       "",
       skipped("restart", ""),
       only_listall},
      {"an empty argument is looked up",
       db,
       {"restart", ""},
       0,
       "",
       skipped("restart", ""),
       only_listall},
      {"unknown after cutting",
       db,
       {"restart", "nosuch.service"},
       0,
       "",
       skipped("restart", "nosuch"),
       only_listall},
      {"lookup is case-sensitive",
       db,
       {"restart", "FOO"},
       0,
       "",
       skipped("restart", "FOO"),
       only_listall},
      {"known, unknown and dropped mixed",
       db,
       {"restart", "nosuch", "bar", "x.socket", "other"},
       0,
       "",
       skipped("restart", "nosuch") + skipped("restart", "other"),
       {"child listall", "exec restart bar"}},
      {"the word as typed in the info line",
       db,
       {"Stop", "nosuch"},
       0,
       "",
       skipped("Stop", "nosuch"),
       only_listall},
      {"all dropped: the handler is not called",
       db,
       {"enable", "nosuch", "foo.timer"},
       0,
       "",
       skipped("enable", "nosuch"),
       only_listall},
      {"all dropped before a handler with a usage line",
       db,
       {"is-active", "foo.socket"},
       0,
       "",
       "",
       only_listall},
  });
}

// The first rows vary the bytes listall writes, the later ones how it ends. Rows that set no
// .known lean on the default catalogue of the setup, which has to contain a.
TEST(Catalogue, SplittingAndFailures)
{
  // With a as the sole surviving unit, restart is exec'd after the query.
  std::vector<std::string> const restart_a = {"child listall", "exec restart a"};
  // In the failure rows this list proves that the front end stopped before restart, even where a
  // had already been written.
  std::vector<std::string> const only_listall = {"child listall"};
  tv::check_rows({
      {"empty line skipped",
       {.known = "a\n\nb\n"},
       {"restart", "a", "b", ""},
       0,
       "",
       skipped("restart", ""),
       {"child listall", "exec restart a b"}},
      {"no final newline",
       {.known = "a\nb"},
       {"restart", "b"},
       0,
       "",
       "",
       {"child listall", "exec restart b"}},
      {"a single byte", {.known = "a"}, {"restart", "a"}, 0, "", "", restart_a},
      {"empty output",
       {.known = ""},
       {"restart", "a", "b"},
       0,
       "",
       skipped("restart", "a") + skipped("restart", "b"),
       only_listall},
      {"newlines only",
       {.known = "\n\n\n"},
       {"restart", "a"},
       0,
       "",
       skipped("restart", "a"),
       only_listall},
      {"carriage return and blank stay in the names",
       {.known = "a\r\nb \n"},
       {"restart", "a", "b", "a\r", "b "},
       0,
       "",
       skipped("restart", "a") + skipped("restart", "b"),
       {"child listall", "exec restart a\r b "}},
      {"the tool's extra output is part of the catalogue",
       {.faults = {{"listall", "stdout x\\n\n"}}},
       {"--dry-run", "restart", "x", "a"},
       0,
       "",
       tv::dry_exec("restart x a"),
       {"child listall"}},
      {"the tool's stderr passes through",
       {.faults = {{"listall", "stderr note\\n\n"}}},
       {"restart", "a"},
       0,
       "",
       "note\n",
       restart_a},
      {"listall exits 1 after names",
       {.faults = {{"listall", "stdout a\\n\nexit 1\n"}}},
       {"restart", "a"},
       111,
       "",
       listall_failed,
       only_listall},
      {"listall exits 200",
       {.faults = {{"listall", "exit 200\n"}}},
       {"restart", "a"},
       111,
       "",
       listall_failed,
       only_listall},
      {"listall killed by signal 9",
       {.faults = {{"listall", "signal 9\n"}}},
       {"restart", "a"},
       111,
       "",
       listall_failed,
       only_listall},
      {"listall killed after its output",
       {.faults = {{"listall", "stdout a\\nb\\n\nsignal 15\n"}}},
       {"restart", "a"},
       111,
       "",
       listall_failed,
       only_listall},
      {"the tool's stderr comes before the fatal line",
       {.faults = {{"listall", "stderr database locked\\n\nexit 3\n"}}},
       {"restart", "a"},
       111,
       "",
       "database locked\n" + listall_failed,
       only_listall},
      {"a failed query with a word outside the table",
       {.faults = {{"listall", "exit 1\n"}}},
       {"frobnicate", "a"},
       111,
       "",
       listall_failed,
       only_listall},
      {"a failed query in dry-run mode",
       {.faults = {{"listall", "exit 1\n"}}},
       {"--dry-run", "restart", "a"},
       111,
       "",
       listall_failed,
       only_listall},
  });
}

// Names that straddle the 4096-byte read boundaries are joined whole.
TEST(Catalogue, OutputLongerThanOneRead)
{
  // Each name is 8 bytes plus a newline, so name i starts at offset 9 * i and the whole text is
  // 3000 * 9 - 1 = 26999 bytes.
  std::string known;
  std::vector<std::string> wanted;
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "svc%05d", i);
    size_t start = known.size();
    known += name;
    // Picks a name when its first byte and the offset just past it lie in different 4096-byte
    // blocks. For i = 455 these are 4095 and 4103, so svc00455 is picked. The first name is added
    // as a plain case.
    if ((start / 4096) != ((known.size()) / 4096) || i == 0) wanted.push_back(name);
    if (i < 2999) known += '\n';  // the last name has no newline
  }
  // The loop doesn't pick this one. It is found only if the bytes left over at end of file are
  // also taken as a name.
  wanted.push_back("svc02999");
  // Guards the test itself: with shorter text fewer than three boundaries would be crossed and the
  // checks below would prove little.
  ASSERT_GT(known.size(), 3u * 4096u);

  tv::state st({.known = known});
  std::vector<std::string> args = {"restart"};
  args.insert(args.end(), wanted.begin(), wanted.end());
  // One past the last name, so it has to be reported; a lookup that accepted everything would fail
  // here.
  args.push_back("svc03000");
  tv::outcome o = tv::run(st, args);
  std::string exec = "exec restart";
  for (auto const &name : wanted) exec += " " + name;
  EXPECT_EQ(o.r.exit_code, 0);
  EXPECT_EQ(o.r.err, skipped("restart", "svc03000"));
  EXPECT_EQ(o.calls, (std::vector<std::string>{"child listall", exec}));
}

// More output than a pipe holds: everything is read before the wait.
TEST(Catalogue, OutputLargerThanAPipe)
{
  tv::state st({.known = "a\n"});
  kc::write_file(st.dir() + "/listall_extra", "200000");
  // u1 and u200000 are the two ends of the extra names and u200001 lies just beyond, so a lost
  // tail would show.
  tv::outcome o = tv::run(st, {"restart", "u1", "u200000", "u200001", "a"});
  EXPECT_EQ(o.r.exit_code, 0);
  EXPECT_EQ(o.r.err, skipped("restart", "u200001"));
  EXPECT_EQ(o.calls, (std::vector<std::string>{"child listall", "exec restart u1 u200000 a"}));
}

// The stand-in turns the front end's reading end non-blocking in the middle
// of the output, so the next read fails with EAGAIN while the tool still
// runs and later exits 0. A catalogue cut short there must not count.
TEST(Catalogue, AFailedReadIsFatal)
{
  // The order of directives matters: a is delivered first, then hold keeps the pipe open, so the
  // next read finds no data instead of end of file.
  tv::state st({.faults = {{"listall", "nonblock-reader\nstdout a\\n\nhold\nexit 0\n"}}});
  tv::outcome o = tv::run(st, {"restart", "a"});
  if (o.r.err.rfind("tolvex: fatal: nonblock-reader", 0) == 0)
    GTEST_SKIP() << "cannot reach the front end's descriptor: " << o.r.err;
  EXPECT_EQ(o.r.exit_code, 111);
  EXPECT_EQ(o.r.out, "");
  // The tail is the C library's text for EAGAIN, so this line depends on its wording.
  EXPECT_EQ(o.r.err,
            "pellworth: fatal: unable to read tolvex listall output: Resource temporarily "
            "unavailable\n");
  // No exec follows, although a had been read and the tool's own exit status would be 0.
  EXPECT_EQ(o.calls, (std::vector<std::string>{"child listall"}));
}

}  // namespace
