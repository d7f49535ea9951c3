// The front end driving the stand-in's database through a session of
// commands, as an administrator would; and the stand-in's own answers that
// the other suites rely on.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tavrel.hpp"

namespace
{

// One front-end command and its exact result. The logged calls aren't compared in this session,
// just what a user would see.
struct step {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// All steps share one state directory, so each starts from what the earlier ones left behind;
// moving or removing a step changes the answers expected after it.
TEST(Database, CommandsChangeWhatTheQueriesSay)
{
  tv::state st({.known = "foo\nbar\n"});
  // Compared byte for byte, tabs included, as is the closing line, which follows the listed units
  // too.
  std::string const header = "UNIT FILE\t\t\t\tSTATE\n";
  std::string const closing = "No unit files listed.\n\n";
  // is-active gives 3 while at least one unit is down and 0 once both are up. After foo is
  // stopped, try-restart prints both states and restarts nothing. Masking makes foo read as
  // disabled, yet after unmask the listing shows it enabled again with no second enable.
  step const session[] = {
      {{"is-active", "foo", "bar"}, 3, "inactive\ninactive\n", ""},
      {{"start", "foo.service"}, 0, "", ""},
      {{"is-active", "foo", "bar"}, 3, "active\ninactive\n", ""},
      {{"reload-or-restart", "bar"}, 0, "", ""},  // bar is down: reload answers 2
      {{"is-active", "foo", "bar"}, 0, "active\nactive\n", ""},
      {{"stop", "foo"}, 0, "", ""},
      {{"try-restart", "foo", "bar"}, 0, "inactive\nactive\n", ""},
      {{"enable", "foo"}, 0, "", ""},
      {{"is-enabled", "foo", "bar"}, 0, "enabled\ndisabled\n", ""},
      {{"mask", "foo"}, 0, "", ""},
      {{"is-enabled", "foo"}, 0, "disabled\n", ""},
      {{"start", "foo"}, 1, "", "tolvex: fatal: service is masked: foo\n"},
      {{"unmask", "foo"}, 0, "", ""},
      {{"list-unit-files"},
       0,
       header + "foo.service\t\t\tenabled\nbar.service\t\t\tdisabled\n" + closing,
       ""},
  };
  for (auto const &s : session) {
    // Names just the command word, so repeated is-active steps have to be told apart by the values
    // in the failure message.
    SCOPED_TRACE(s.args.front());
    tv::outcome o = tv::run(st, s.args);
    EXPECT_EQ(o.r.exit_code, s.status);
    EXPECT_EQ(o.r.out, s.out);
    EXPECT_EQ(o.r.err, s.err);
  }
}

// Enabling is the first step and compile the second, so a deferred compile leaves foo enabled and
// the command still ends with 0.
TEST(Database, DeferredEnableStillEnables)
{
  tv::state st({.known = "foo\n", .boot_transition = true});
  tv::outcome o = tv::run(st, {"enable", "foo"});
  EXPECT_EQ(o.r.exit_code, 0);
  EXPECT_EQ(o.r.err, "pellworth: info: tolvex compile: deferred: boot transition in progress\n");
  EXPECT_TRUE(st.has("enabled", "foo"));
  EXPECT_EQ(tv::run(st, {"is-enabled", "foo"}).r.out, "enabled\n");
}

// The stand-in called directly: the answers and the log format.
TEST(Standin, AnswersAndLog)
{
  // Stdout has no field, as these answers are carried by the exit status and stderr.
  struct answer {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  tv::state st({.known = "a\nb\n", .up = {"a"}, .enabled = {"b"}});
  // Adds x1, x2 and x3 to the catalogue, which makes x3 known but down (3) and x4 unknown (1)
  // below.
  kc::write_file(st.dir() + "/listall_extra", "3 x");
  // The codes differ by query: an unknown name gives 1 from isup but 2 from isenabled, where 1
  // means known and not enabled. reload gives 2 for b because it is down, the code on which
  // reload-or-restart turns to restart.
  answer const answers[] = {
      {{"isup", "a"}, 0, ""},
      {{"isup", "b"}, 3, ""},
      {{"isup", "nosuch"}, 1, ""},
      {{"isup", "x3"}, 3, ""},
      {{"isup", "x4"}, 1, ""},
      {{"isenabled", "b"}, 0, ""},
      {{"isenabled", "a"}, 1, ""},
      {{"isenabled", "nosuch"}, 2, ""},
      {{"reload", "b"}, 2, ""},
      {{"compile"}, 0, ""},
      {{"isup"}, 100, "tolvex: usage: isup: wrong number of arguments\n"},
      {{"frobnicate"}, 100, "tolvex: usage: unknown subcommand: frobnicate\n"},
      {{"start", "a", "nosuch"}, 1, "tolvex: fatal: unknown service: nosuch\n"},
  };
  std::string const tool = tv::standin_dir + "/tolvex";
  for (auto const &a : answers) {
    SCOPED_TRACE(a.args.front());
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), a.args.begin(), a.args.end());
    kc::run_result r = kc::run(argv, {.env_set = {{"KC_TOLVEX_STATE", st.dir()}}});
    EXPECT_EQ(r.exit_code, a.status);
    EXPECT_EQ(r.err, a.err);
  }
  // Its own failures exit 70, which the front end reads as no answer.
  kc::run_result broken = kc::run({tool, "compile"}, {.env_unset = {"KC_TOLVEX_STATE"}});
  // compile exits 0 in the table above, so the missing variable alone causes this 70.
  EXPECT_EQ(broken.exit_code, 70);
  EXPECT_EQ(broken.err, "tolvex: fatal: KC_TOLVEX_STATE is not set\n");
  kc::run_result r = kc::run({tool, "listall"}, {.env_set = {{"KC_TOLVEX_STATE", st.dir()}}});
  EXPECT_EQ(r.out, "a\nb\nx1\nx2\nx3\n");

  // Empties the log of the calls made above, so the one entry expected below is that of the next
  // run.
  kc::write_file(st.dir() + "/calls.log", "");
  // Tab, newline, carriage return, backslash and an empty argument would blur a log of plain
  // lines; they have to come back unchanged, the program path included.
  std::vector<std::string> const odd = {tool, "isup",        "tab\there",
                                        "",   "back\\slash", "new\nline\r"};
  r = kc::run(odd, {.env_set = {{"KC_TOLVEX_STATE", st.dir()}}});
  auto calls = st.calls();
  ASSERT_EQ(calls.size(), 1u);
  // An exec keeps the process id, so a tool the front end exec'd logs the front end's own pid,
  // while a spawned one logs that number as its ppid.
  EXPECT_EQ(calls[0].pid, r.pid);
  EXPECT_EQ(calls[0].ppid, static_cast<int>(getpid()));
  EXPECT_EQ(calls[0].argv, odd);
}

}  // namespace
