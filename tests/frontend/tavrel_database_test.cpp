// The front end driving the stand-in's database through a session of
// commands, as an administrator would; and the stand-in's own answers that
// the other suites rely on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavrel_harness.hpp"

namespace
{

using tv::row;

// The rows form one story told to a single database: each expected answer rests on what the
// commands before it changed, so a row cannot be moved, dropped or run alone without working out
// the later ones again.
TEST(TavrelDatabase, CommandsChangeWhatTheQueriesSay)
{
  // Both services start out known, down, not enabled and not masked, which is why the first
  // is-active prints inactive twice and ends with 3.
  tv::state st({.known = "foo\nbar\n"});
  std::string const header = "UNIT FILE\t\t\t\tSTATE\n";
  std::string const closing = "No unit files listed.\n\n";
  // One isup runs per unit, in argument order, even when the first answer already settles the
  // status.
  std::vector<std::string> const isup_both = {"child listall", "child isup foo", "child isup bar"};
  // The three steps of an enablement command are all children, since the front end has to outlive
  // each one to look at its code; start and stop appear as exec because nothing follows them.
  auto step = [](std::string const &subcommand, std::string const &unit) {
    return std::vector<std::string>{"child listall", "child " + subcommand + " " + unit,
                                    "child compile", "child update"};
  };
  // is-active ends with 3 as long as one unit is down and with 0 once foo and bar are both up.
  // try-restart prints what isup said of each unit and restarts only bar, as foo was stopped one
  // row earlier. Masking makes foo read as disabled, yet the last row lists it as enabled after
  // unmask with no second enable, so masking must not lose the enabled mark. That listing comes
  // from listforecast alone, without a listall.
  std::vector<row> session = {
      {.args = {"is-active", "foo", "bar"},
       .status = 3,
       .out = "inactive\ninactive\n",
       .calls = isup_both},
      {.args = {"start", "foo.service"}, .calls = {"child listall", "exec start foo"}},
      {.args = {"is-active", "foo", "bar"},
       .status = 3,
       .out = "active\ninactive\n",
       .calls = isup_both},
      // bar is down: reload answers 2.
      {.args = {"reload-or-restart", "bar"},
       .calls = {"child listall", "child reload bar", "exec restart bar"}},
      {.args = {"is-active", "foo", "bar"}, .out = "active\nactive\n", .calls = isup_both},
      {.args = {"stop", "foo"}, .calls = {"child listall", "exec stop foo"}},
      {.args = {"try-restart", "foo", "bar"},
       .out = "inactive\nactive\n",
       .calls = {"child listall", "child isup foo", "child isup bar", "exec restart bar"}},
      {.args = {"is-active", "foo", "bar"},
       .status = 3,
       .out = "inactive\nactive\n",
       .calls = isup_both},
      {.args = {"enable", "foo"}, .calls = step("enable", "foo")},
      {.args = {"is-enabled", "foo", "bar"},
       .status = 1,
       .out = "enabled\ndisabled\n",
       .calls = {"child listall", "child isenabled foo", "child isenabled bar"}},
      {.args = {"mask", "foo"}, .calls = step("mask", "foo")},
      {.args = {"is-enabled", "foo"},
       .status = 1,
       .out = "disabled\n",
       .calls = {"child listall", "child isenabled foo"}},
      {.args = {"start", "foo"},
       .status = 1,
       .err = "tolvex: fatal: service is masked: foo\n",
       .calls = {"child listall", "exec start foo"}},
      {.args = {"unmask", "foo"}, .calls = step("unmask", "foo")},
      {.args = {"list-unit-files"},
       .out = header + "foo.service\t\t\tenabled\nbar.service\t\t\tdisabled\n" + closing,
       .calls = {"child listforecast"}},
  };
  // The rows above carry no label, so the argument list becomes one; without it a failure would be
  // hard to place, as several rows expect the same output.
  for (row &r : session) {
    r.what = testing::PrintToString(r.args);
    // Every row points at the one st, so that a start in one row is seen by the is-active in the
    // next; st has to outlive the check_rows call.
    r.session = &st;
  }
  tv::check_rows(session);
}

TEST(TavrelDatabase, DeferredEnableStillEnables)
{
  // The transition is never ended in this test, so compile is put off while the enable step before
  // it and the later query still work.
  tv::state st({.known = "foo\n", .boot_transition = true});
  tv::outcome o = tv::run(st, {"enable", "foo"});
  EXPECT_EQ(o.r.exit_code, 0);
  EXPECT_EQ(o.r.err, "pellworth: info: tolvex compile: deferred: boot transition in progress\n");
  // The mark is looked up in the state directory first and then asked for through the front end,
  // so a wrong answer can be pinned on the step or on the query.
  EXPECT_TRUE(st.has("enabled", "foo"));
  EXPECT_EQ(tv::run(st, {"is-enabled", "foo"}).r.out, "enabled\n");
}

// The stand-in called directly: the answers and the log format.
TEST(TavrelDatabase, StandinAnswersAndLog)
{
  // Only the status and stderr are compared in the loop; what the calls print on stdout is checked
  // separately for listall.
  struct answer {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // a is up but not enabled and b is enabled but down, so each query has a yes and a no to give,
  // and mixing up the two sets would show.
  tv::state st({.known = "a\nb\n", .up = {"a"}, .enabled = {"b"}});
  // The number is a count and the word a name prefix: "3 x" adds x1, x2 and x3 to the catalogue.
  // So x3 is known and down (3), while x4 is unknown (1).
  kc::write_file(st.dir() + "/listall_extra", "3 x");
  // An unknown name gives 1 from isup but 2 from isenabled, where 1 means known and not enabled.
  // The last row shows that one unknown name fails a start even though a is known.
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
  EXPECT_EQ(broken.exit_code, 70);
  EXPECT_EQ(broken.err, "tolvex: fatal: KC_TOLVEX_STATE is not set\n");
  kc::run_result r = kc::run({tool, "listall"}, {.env_set = {{"KC_TOLVEX_STATE", st.dir()}}});
  EXPECT_EQ(r.out, "a\nb\nx1\nx2\nx3\n");
  kc::write_file(st.dir() + "/known", "a\nb");
  r = kc::run({tool, "listall"}, {.env_set = {{"KC_TOLVEX_STATE", st.dir()}}});
  EXPECT_EQ(r.out, "a\nb\nx1\nx2\nx3\n");

  // Emptying the log drops the calls made so far, so that exactly one entry is left to look at.
  kc::write_file(st.dir() + "/calls.log", "");
  // A tab separates the log's fields and a newline ends an entry, so these arguments, the empty
  // one included, come back unchanged only if the writer escapes them and the reader undoes it.
  std::vector<std::string> const odd = {tool, "isup",        "tab\there",
                                        "",   "back\\slash", "new\nline\r"};
  r = kc::run(odd, {.env_set = {{"KC_TOLVEX_STATE", st.dir()}}});
  auto calls = st.calls();
  // This has to stop the test on failure, because the lines below index the first entry.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].pid, r.pid);
  // The parent is the test process itself, so kc::run must start the program with no shell in
  // between.
  EXPECT_EQ(calls[0].ppid, static_cast<int>(getpid()));
  EXPECT_EQ(calls[0].argv, odd);
  // The log holds only the escapes that the stand-in writes.
  kc::write_file(st.dir() + "/calls.log", "1\t2\ttolvex\tisup\tbad\\q\n");
  EXPECT_THROW(st.calls(), std::runtime_error);
}

// The stand-in's fixture files, each written into a fresh state directory
// before one call: a fault's text with its escapes decoded (the letters,
// \xHH, also as the text's last bytes), which every end-to-end case that
// writes through a fault relies on; and the broken fixtures, such as a bad
// escape, a number out of range or a file of the wrong kind, that must end
// with status 70, never with an answer that the front end would act on. A
// "$S" in a message stands for the state directory; a file ending in "/" is
// made as a directory.
TEST(TavrelDatabase, StandinFixtureFiles)
{
  struct fixture_case {
    std::string file, content;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  std::vector<std::string> const compile = {"compile"}, isup = {"isup", "zz"};
  // The closing exit 0 also follows the broken texts, so their expected 70 shows that a bad escape
  // ends the run before the next directive is reached.
  auto stdout_of = [](std::string const &text) { return "stdout " + text + "\nexit 0\n"; };
  std::string const bad = "tolvex: fatal: ";
  // Several numbers are picked for what they would turn into if cut to fit: 367 is 256 + 111 and
  // would pass for a deferral, while 256 and 4294967296 would both become 0, a success. The second
  // space in "exit  1" belongs to the number and spoils it. Asking for "zz/.." must not pick up
  // the fault written for zz, so it gets the plain 1 of an unknown name.
  fixture_case const cases[] = {
      {"faults/compile", stdout_of("tab\\there"), compile, 0, "tab\there", ""},
      {"faults/compile", stdout_of("line\\r\\n"), compile, 0, "line\r\n", ""},
      {"faults/compile", stdout_of("back\\\\slash"), compile, 0, "back\\slash", ""},
      {"faults/compile", stdout_of("\\x41\\x62c"), compile, 0, "Abc", ""},
      {"faults/compile", stdout_of("ends in hex \\x7e"), compile, 0, "ends in hex ~", ""},
      {"faults/compile", stdout_of("\\x7"), compile, 70, "",
       bad + "stdout: bad escape: \"\\x7\"\n"},
      {"faults/compile", stdout_of("\\x4g"), compile, 70, "",
       bad + "stdout: bad escape: \"\\x4g\"\n"},
      {"faults/compile", stdout_of("\\xZZ"), compile, 70, "",
       bad + "stdout: bad escape: \"\\xZZ\"\n"},
      {"faults/compile", stdout_of("\\q"), compile, 70, "", bad + "stdout: bad escape: \"\\q\"\n"},
      {"faults/compile", "stderr lone \\\n", compile, 70, "",
       bad + "stderr: bad escape: \"lone \\\"\n"},
      {"faults/compile", "exit 255\n", compile, 255, "", ""},
      {"faults/compile", "exit 367\n", compile, 70, "", bad + "exit: bad number: \"367\"\n"},
      {"faults/compile", "exit 256\n", compile, 70, "", bad + "exit: bad number: \"256\"\n"},
      {"faults/compile", "exit 4294967296\n", compile, 70, "",
       bad + "exit: bad number: \"4294967296\"\n"},
      {"faults/compile", "exit -1\n", compile, 70, "", bad + "exit: bad number: \"-1\"\n"},
      {"faults/compile", "exit  1\n", compile, 70, "", bad + "exit: bad number: \" 1\"\n"},
      {"faults/compile", "exit\n", compile, 70, "", bad + "exit: bad number: \"\"\n"},
      {"faults/compile", "signal 0\n", compile, 70, "", bad + "signal: bad number: \"0\"\n"},
      {"faults/compile", "signal 65\n", compile, 70, "", bad + "signal: bad number: \"65\"\n"},
      {"faults/compile", "sleep -5\n", compile, 70, "", bad + "sleep: bad number: \"-5\"\n"},
      {"listall_extra", "2 x\n", {"isup", "x2"}, 3, "", ""},
      {"listall_extra", " 2\n", isup, 70, "", bad + "listall_extra: bad number: \" 2\"\n"},
      {"listall_extra", "-2 x", isup, 70, "", bad + "listall_extra: bad number: \"-2 x\"\n"},
      {"known", "a\nlast", {"listall"}, 0, "a\nlast", ""},
      {"known/", "", {"listall"}, 70, "", bad + "$S/known: not a regular file\n"},
      {"known/", "", isup, 70, "", bad + "$S/known: not a regular file\n"},
      {"listall_extra/", "", isup, 70, "", bad + "$S/listall_extra: not a regular file\n"},
      {"faults/isup/", "", isup, 70, "", bad + "$S/faults/isup: not a regular file\n"},
      {"faults", "", isup, 70, "", bad + "unable to open $S/faults/isup.zz: Not a directory\n"},
      {"faults/isup.zz", "exit 3\n", {"isup", "zz/.."}, 1, "", ""},
      {"up", "", {"isup", "a"}, 70, "", bad + "unable to stat $S/up/a: Not a directory\n"},
  };
  std::string const tool = tv::standin_dir + "/tolvex";
  for (auto const &c : cases) {
    SCOPED_TRACE(c.file + ": " + c.content);
    tv::state st;
    std::string const path = st.dir() + "/" + c.file;
    // The result is not looked at, so a directory that is already there does no harm. The case
    // named just "faults" does not match and puts a file in the directory's place.
    if (c.file.starts_with("faults/")) mkdir((st.dir() + "/faults").c_str(), 0755);
    // Whatever the fresh state put at this path has to go first, as a file cannot be written over
    // a directory nor a directory made over a file. The trailing slash is cut so that a plain file
    // of that name is found too.
    kc::remove_tree(path.ends_with('/') ? path.substr(0, path.size() - 1) : path);
    if (path.ends_with('/')) {
      mkdir(path.c_str(), 0755);
    } else {
      kc::write_file(path, c.content);
    }
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    kc::run_result r = kc::run(argv, {.env_set = {{"KC_TOLVEX_STATE", st.dir()}}});
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.out, c.out);
    std::string err = c.err;
    // The search starts from the front after each replacement, which ends because the directory's
    // path does not itself contain "$S".
    for (size_t at = err.find("$S"); at != std::string::npos; at = err.find("$S")) {
      err.replace(at, 2, st.dir());
    }
    EXPECT_EQ(r.err, err);
  }
}

// create makes a program whatever the caller's umask, and makes nothing when
// its text is broken.
TEST(TavrelDatabase, StandinCreatesAProgram)
{
  tv::state st;
  std::string const made = st.dir() + "/made", unmade = st.dir() + "/unmade";
  st.fault("compile", "create " + made + " #!/bin/sh\\necho hi\\x21\\n\n");
  st.fault("update", "create " + unmade + " bad\\q\n");
  mode_t const saved = umask(077);
  kc::run_result r = kc::run({tv::standin_dir + "/tolvex", "compile"},
                             {.env_set = {{"KC_TOLVEX_STATE", st.dir()}}});
  kc::run_result broken = kc::run({tv::standin_dir + "/tolvex", "update"},
                                  {.env_set = {{"KC_TOLVEX_STATE", st.dir()}}});
  // The mask belongs to the whole test process, so it is put back before the first ASSERT, which
  // could leave the function early.
  umask(saved);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  struct stat made_stat {
  };
  ASSERT_EQ(stat(made.c_str(), &made_stat), 0);
  // The mask 07777 drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(made_stat.st_mode & 07777, 0755u);
  EXPECT_EQ(kc::read_file(made), "#!/bin/sh\necho hi!\n");
  EXPECT_EQ(broken.exit_code, 70);
  EXPECT_EQ(broken.err, "tolvex: fatal: create: bad escape: \"bad\\q\"\n");
  // The file must be absent, not merely empty: the text has to be decoded in full before anything
  // is created.
  EXPECT_NE(access(unmade.c_str(), F_OK), 0);
}

}  // namespace
