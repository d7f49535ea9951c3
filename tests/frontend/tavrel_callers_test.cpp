// What real callers send and the environments they run in: POSIXLY_CORRECT,
// options that name another system, an inherited ignored SIGCHLD, and PATH
// with its elements in turn, unset, a tool gone after listall, and a
// directory that the caller cannot search.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tavrel_harness.hpp"

namespace
{

using tv::dry_exec;
using tv::row;
using tv::warning;

std::vector<std::string> const restart_a = {"child listall", "exec restart a"};

std::string other_system(std::string const &word, std::string const &option)
{
  return "pellworth: info: tavrel " + word + ": skipped, --" + option + " names another system\n";
}

TEST(TavrelCallers, PosixlyCorrectDoesNotEndTheOptions)
{
  std::vector<row> rows = {
      {.what = "dry-run after the units",
       .args = {"restart", "a", "--dry-run"},
       .err = dry_exec("restart a"),
       .calls = {"child listall"}},
      {.what = "help after the units",
       .args = {"restart", "a", "--help"},
       .err = tv::usage_pointer()},
      {.what = "an option between the units",
       .args = {"restart", "a", "-l", "b"},
       .err = warning,
       .calls = {"child listall", "exec restart a b"}},
      {.what = "another system named after the units",
       .args = {"restart", "a", "--user"},
       .err = other_system("restart", "user")},
      {.what = "-- still ends the options",
       .db = {.known = "a\n--dry-run\n"},
       .args = {"restart", "--", "a", "--dry-run"},
       .calls = {"child listall", "exec restart a --dry-run"}},
      {.what = "the children get the environment as it was",
       .db = {.faults = {{"listall", "report env POSIXLY_CORRECT\n"},
                         {"isup", "report env POSIXLY_CORRECT\n"},
                         {"restart", "report env POSIXLY_CORRECT\n"}}},
       .args = {"--no-legend", "try-restart", "a"},
       .out = "inactive\n",
       .err = warning + "tolvex: env POSIXLY_CORRECT=1\ntolvex: env POSIXLY_CORRECT=1\n",
       .calls = {"child listall", "child isup a"}},
      {.what = "the exec'd tool too",
       .db = {.faults = {{"restart", "report env POSIXLY_CORRECT\n"}}},
       .args = {"restart", "a"},
       .err = "tolvex: env POSIXLY_CORRECT=1\n",
       .calls = restart_a},
  };
  for (auto &r : rows) r.options.env_set = {{"POSIXLY_CORRECT", "1"}};
  tv::check_rows(rows);
}

TEST(TavrelCallers, OtherSystemEveryFormOfTheFiveOptionsRunsNothing)
{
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
      {"user", {"--user=x"}},
      {"user", {"--us=x"}},
      {"global", {"--global"}},
      {"global", {"--global=x"}},
      {"image", {"--image=/srv/disk.raw"}},
      {"image", {"--image", "/srv/disk.raw"}},
      {"image", {"--image="}},
      {"image", {"--image", "/"}},
      {"image", {"--im=x"}},
  };
  std::vector<row> rows;
  for (auto const &form : forms) {
    std::string what = testing::PrintToString(form.words);
    std::vector<std::string> before = form.words;
    before.insert(before.end(), {"disable", "a"});
    rows.push_back({.what = what + " before the word",
                    .args = before,
                    .err = other_system("disable", form.option)});
    std::vector<std::string> after = {"restart", "a", "b"};
    after.insert(after.end(), form.words.begin(), form.words.end());
    rows.push_back({.what = what + " after the units",
                    .args = after,
                    .err = other_system("restart", form.option)});
    // Never an "active" answer for a unit of another system, nor from status
    // for the whole of it, nor an "enabled", "failed" or "running" one.
    for (auto const &[asked, status] : {std::pair{std::vector<std::string>{"is-active", "a"}, 3},
                                        {std::vector<std::string>{"status", "a"}, 3},
                                        {std::vector<std::string>{"status"}, 3},
                                        {std::vector<std::string>{"is-enabled", "a"}, 1},
                                        {std::vector<std::string>{"is-failed", "a"}, 1},
                                        {std::vector<std::string>{"is-system-running"}, 1}}) {
      std::vector<std::string> query = form.words;
      query.insert(query.end(), asked.begin(), asked.end());
      rows.push_back({.what = what + " " + testing::PrintToString(asked),
                      .args = query,
                      .status = status,
                      .err = other_system(asked.front(), form.option)});
    }
  }
  tv::check_rows(rows);
}

TEST(TavrelCallers, OtherSystemWhatCallersSend)
{
  tv::check_rows({
      {.what = "package hook on a system image",
       .args = {"--root=/srv/target", "disable", "atd"},
       .err = other_system("disable", "root")},
      {.what = "another host",
       .args = {"-H", "otherhost", "stop", "sshd"},
       .err = other_system("stop", "host")},
      {.what = "the user's manager",
       .args = {"--user", "restart", "x"},
       .err = other_system("restart", "user")},
      {.what = "dry-run mode too",
       .args = {"--dry-run", "--user", "restart", "a"},
       .err = other_system("restart", "user")},
      {.what = "the word as typed, outside the table",
       .args = {"--root=/srv/target", "--system", "--preset-mode=enable-only", "Preset", "foo"},
       .err = warning + other_system("Preset", "root")},
      {.what = "a word alone: not even its info line",
       .args = {"--user", "daemon-reload"},
       .err = other_system("daemon-reload", "user")},
      {.what = "a handler alone: its usage line first",
       .args = {"--global", "restart"},
       .status = 100,
       .err = "pellworth: usage: tavrel restart <unit> [<unit>...]\n"},
      {.what = "the first such option is named",
       .args = {"--host=x", "--user", "-Mbox", "restart", "a"},
       .err = other_system("restart", "host")},
      {.what = "an argument to --user: the user's manager still",
       .args = {"--user=x", "restart", "a"},
       .err = other_system("restart", "user")},
      {.what = "a skipped is-active answers as for an inactive unit",
       .args = {"--dry-run", "-H", "h", "is-active", "a", "b"},
       .status = 3,
       .err = other_system("is-active", "host")},
      {.what = "is-active alone: its usage line first",
       .args = {"--user", "is-active"},
       .status = 100,
       .err = "pellworth: usage: tavrel is-active <unit> [<unit>...]\n"},
      {.what = "a skipped is-enabled answers no",
       .args = {"--user", "is-enabled", "a"},
       .status = 1,
       .err = other_system("is-enabled", "user")},
      {.what = "a skipped try-restart exits 0",
       .args = {"-Mbox", "try-restart", "a"},
       .err = other_system("try-restart", "machine")},
      {.what = "help comes first",
       .args = {"--user", "restart", "a", "--help"},
       .err = tv::usage_pointer()},
      {.what = "version comes first",
       .args = {"-Hx", "--version", "restart"},
       .err = "pellworth: version: 0.1.0.0"},
      {.what = "the usage pointer comes first",
       .args = {"--root=/srv/target"},
       .status = 100,
       .err = tv::usage_pointer()},
  });
}

// When the target is unclear, nothing runs: an ambiguous abbreviation that
// may be --host, --machine, --root or --image, or a missing target.
TEST(TavrelCallers, UnclearTargetRunsNothing)
{
  // The call, and the command word and option that the skip line names.
  struct unclear_case {
    std::vector<std::string> args;
    std::string word, option;
    int status = 0;
    bool warned = false;  // another option brings the warning
  } const cases[] = {
      {{"--h=otherhost", "restart", "nginx"}, "restart", "h"},  // host or help
      {{"--m=x", "restart", "nginx"}, "restart", "m"},          // machine or message
      {{"--r=/", "restart", "nginx"}, "restart", "r"},
      {{"restart", "nginx", "--i=/srv/disk.raw"}, "restart", "i"},
      {{"--h", "restart", "nginx"}, "restart", "h"},
      {{"stop", "--m=", "nginx"}, "stop", "m"},
      // The next word is no argument of it.
      {{"--h", "otherhost", "restart", "nginx"}, "otherhost", "h"},
      {{"restart", "nginx", "-H"}, "restart", "host"},
      {{"restart", "nginx", "-M"}, "restart", "machine"},
      {{"restart", "nginx", "--root"}, "restart", "root"},
      {{"restart", "nginx", "--mach"}, "restart", "machine"},
      {{"--ma=x", "restart", "nginx"}, "restart", "ma"},  // machine or marked
      {{"reload-or-restart", "--ma", "--marked"}, "reload-or-restart", "ma"},
      {{"restart", "nginx", "-qH"}, "restart", "host"},
      {{"restart", "nginx", "--image"}, "restart", "image"},
      {{"--image=/srv/disk.raw", "restart", "nginx"}, "restart", "image"},
      {{"--h=x", "is-active", "nginx"}, "is-active", "h", 3},
      {{"is-active", "nginx", "-H"}, "is-active", "host", 3},
      {{"--dry-run", "--r", "start", "nginx"}, "start", "r"},
      // No later option names this system; the first is named.
      {{"--m=x", "-M", ".host", "--system", "restart", "nginx"}, "restart", "m", 0, true},
      {{"--image=x", "--root=/", "restart", "nginx"}, "restart", "image", 0, true},
      {{"--user", "--h=x", "restart", "nginx"}, "restart", "user"},
      {{"--i=x", "--user", "-Hy", "restart", "nginx"}, "restart", "i"},
      {{"-Hx", "-H", "y", "--h", "restart", "nginx"}, "restart", "host", 0, true},
  };
  tv::setup const db = {.known = "nginx\n", .up = {"nginx"}};
  std::vector<row> rows;
  for (auto const &c : cases) {
    rows.push_back({.what = testing::PrintToString(c.args),
                    .args = c.args,
                    .status = c.status,
                    .err = (c.warned ? warning : "") + other_system(c.word, c.option)});
  }
  for (auto &r : rows) r.db = db;
  tv::check_rows(rows);
}

// The last option of each setting (scope, host, machine, root) decides it;
// an option it overrides counts as ignored.
TEST(TavrelCallers, OtherSystemTheLastOptionOfEachSettingDecides)
{
  tv::check_rows({
      {.what = "--system after --user names this system",
       .args = {"--user", "--system", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "--system=x after --global",
       .args = {"--global", "--system=x", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "--user after --system",
       .args = {"--system", "--user", "restart", "a"},
       .err = warning + other_system("restart", "user")},
      {.what = "-M .host after -M x",
       .args = {"-M", "x", "-M", ".host", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "-M x after -M .host",
       .args = {"-M.host", "--machine=x", "restart", "a"},
       .err = warning + other_system("restart", "machine")},
      {.what = "--root=/ after --root=/x",
       .args = {"--root=/srv/target", "--root=/", "restart", "a"},
       .err = warning,
       .calls = restart_a},
      {.what = "--root=/x after --root=/",
       .args = {"--root", "//", "--root=/srv/target", "restart", "a"},
       .err = warning + other_system("restart", "root")},
      {.what = "--root=/ after -H: the host still decides",
       .args = {"--dry-run", "-H", "remote", "--root=/", "start", "a"},
       .err = warning + other_system("start", "host")},
      {.what = "the first deciding option is named",
       .args = {"-H", "h", "--user", "stop", "a"},
       .err = other_system("stop", "host")},
      {.what = "an overridden option is not named",
       .args = {"-M", "x", "--user", "-M", ".host", "stop", "a"},
       .err = warning + other_system("stop", "user")},
      {.what = "a scope overridden before the host",
       .args = {"--user", "--system", "-H", "h", "stop", "a"},
       .err = warning + other_system("stop", "host")},
      {.what = "is-active of this system after all",
       .db = {.up = {"a"}},
       .args = {"-Mx", "-M.host", "--user", "--system", "is-active", "a"},
       .out = "active\n",
       .err = warning,
       .calls = {"child listall", "child isup a"}},
  });
}

TEST(TavrelCallers, AnIgnoredSigchldIsResetFirst)
{
  std::string const header = "UNIT FILE\t\t\t\tSTATE\n";
  std::vector<row> rows = {
      {.what = "is-active waits for every child",
       .db = {.up = {"a"}},
       .args = {"is-active", "a", "b"},
       .status = 3,
       .out = "active\ninactive\n",
       .calls = {"child listall", "child isup a", "child isup b"}},
      {.what = "enablement's three steps",
       .args = {"enable", "a"},
       .calls = {"child listall", "child enable a", "child compile", "child update"}},
      {.what = "list-unit-files",
       .db = {.known = "a\n"},
       .args = {"list-unit-files"},
       .out = header + "a.service\t\t\tdisabled\nNo unit files listed.\n\n",
       .calls = {"child listforecast"}},
      {.what = "children, spawned and exec'd, start with the default",
       .db = {.up = {"a"},
              .faults = {{"isup", "report sigchld\n"}, {"restart", "report sigchld\n"}}},
       .args = {"try-restart", "a"},
       .out = "active\n",
       .err = "tolvex: sigchld default\ntolvex: sigchld default\n",
       .calls = {"child listall", "child isup a", "exec restart a"}},
  };
  for (auto &r : rows) r.options.ignore_sigchld = true;
  tv::check_rows(rows);
}

// A case of the lookup of tolvex in PATH: the PATH, the call, and what it
// must give. With next_variable, the front end runs under `env -i
// PATH=<path> <next_variable>`, so that the variable lies right after PATH's
// value in its environment.
struct path_case {
  std::string path;
  std::vector<std::string> args;
  int status;
  std::string out, err;
  std::vector<std::string> calls;
  std::string next_variable = {};
};

// The run of a path case in st, from cwd.
tv::outcome run_path_case(tv::state const &st, path_case const &c, std::string const &cwd)
{
  kc::run_options options = {.env_set = {{"PATH", c.path}}, .cwd = cwd};
  if (c.next_variable.empty()) return tv::run(st, c.args, options);
  std::vector<std::string> args = {"-i", "PATH=" + c.path, c.next_variable};
  // What a sanitizer build reads, after the variable.
  for (char const *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (char const *value = std::getenv(name)) args.push_back(std::string(name) + "=" + value);
  }
  args.push_back(kc::program_path("pellworth"));
  args.insert(args.end(), c.args.begin(), c.args.end());
  return tv::run(st, args, options, "/usr/bin/env");
}

void expect_path_outcome(tv::outcome const &o, path_case const &c)
{
  EXPECT_EQ(o.r.exit_code, c.status);
  EXPECT_EQ(o.r.out, c.out);
  EXPECT_EQ(o.r.err, c.err);
  EXPECT_EQ(o.calls, c.calls);
}

// Each PATH element is a directory of its own, ended at its colon: an empty
// one is not the working directory (where a tolvex waits), a PATH that names
// no directory finds nothing, and the scan ends with PATH.
TEST(TavrelCallers, PathElementsAreDirectoriesInTurn)
{
  tv::state st;
  std::string const cwd = st.dir() + "/cwd";
  ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
  std::string const in_cwd = "#!/bin/sh\necho 'tolvex in the working directory' >&2\n";
  kc::write_file(cwd + "/tolvex", in_cwd, 0755);
  // What a scan past the end of PATH=/nonexistent into X=/kc would find.
  ASSERT_EQ(mkdir((cwd + "/X=").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((cwd + "/X=/kc").c_str(), 0755), 0);
  kc::write_file(cwd + "/X=/kc/tolvex", in_cwd, 0755);
  std::string const plain = st.dir() + "/plain";  // a tolvex that cannot be run, and a directory
  ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
  kc::write_file(plain + "/tolvex", "#!/bin/sh\n", 0644);
  std::string const dir_named = st.dir() + "/dir-named";
  ASSERT_EQ(mkdir(dir_named.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_named + "/tolvex").c_str(), 0755), 0);

  std::string const standin = tv::standin_dir;
  std::string const listall_missing =
      "pellworth: fatal: unable to spawn tolvex listall: No such file or directory\n";
  std::string const header = "UNIT FILE\t\t\t\tSTATE\n";
  path_case const cases[] = {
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
      // Each candidate name is ended: a shorter one after a longer one keeps
      // none of its bytes.
      {standin + "-longer-kc/x:" + standin, {"restart", "a"}, 0, "", "", restart_a},
      {standin + "-longer-kc:" + standin,
       {"is-enabled", "a"},
       1,
       "disabled\n",
       "",
       {"child listall", "child isenabled a"}},
      {"/nonexistent", {"is-active", "a"}, 111, "", listall_missing, {}, "X=/kc"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE("PATH=" + c.path + " " + c.next_variable + " " + testing::PrintToString(c.args));
    kc::write_file(st.dir() + "/calls.log", "");
    expect_path_outcome(run_path_case(st, c, cwd), c);
  }
}

// The unshare command line of a mount namespace whose mounts stay in it:
// every mount made private, or, where / is no mount point (a plain chroot),
// the propagation left as it is when a probe mount over /usr/bin shows that
// it propagates nothing (a mount under a shared one is shared too). Empty,
// with why, when neither can be had.
std::vector<std::string> private_mount_namespace(std::string &why)
{
  std::vector<std::string> unshare = {"/usr/bin/unshare", "--mount", "--propagation", "private"};
  std::vector<std::string> probe = unshare;
  probe.insert(probe.end(), {"/bin/sh", "-c", "mount --bind / /mnt"});
  kc::run_result can = kc::run(probe);
  if (can.exit_code == 0) return unshare;
  why = can.err;
  unshare.back() = "unchanged";
  probe = unshare;
  probe.insert(probe.end(), {"/bin/sh", "-c",
                             "mount --bind /usr/bin /usr/bin || exit 1; "
                             "grep ' /usr/bin ' /proc/self/mountinfo | grep -q ' shared:'; "
                             "shared=$?; umount /usr/bin; [ $shared -ne 0 ] || exit 2"});
  can = kc::run(probe);
  if (can.exit_code == 0) return unshare;
  if (can.exit_code == 2) why += "and the mount that holds /usr/bin propagates mounts";
  return {};
}

// With PATH unset the lookup is in /usr/bin:/bin: a mount namespace of its
// own lays a directory holding only the stand-in over /usr/bin (and so over
// /bin where that is a link to it). The front end runs from a copy outside
// it.
TEST(TavrelCallers, UnsetPathIsTheDefaultPath)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount over /usr/bin in a mount namespace";
  std::string why;
  std::vector<std::string> const unshare = private_mount_namespace(why);
  if (unshare.empty()) GTEST_SKIP() << "cannot keep mounts in a new mount namespace: " << why;

  tv::state st({.up = {"a"}});
  std::string const bin = st.private_bin();
  // A copy outside /usr/bin, where an installed tavrel would be hidden.
  std::string const tavrel = st.dir() + "/tavrel";
  kc::write_file(tavrel, kc::read_file(kc::program_path("pellworth")), 0755);
  path_case const cases[] = {
      {"", {"is-active", "a"}, 0, "active\n", "", {"child listall", "child isup a"}},
      {"", {"restart", "a"}, 0, "", "", restart_a},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE("PATH unset " + testing::PrintToString(c.args));
    kc::write_file(st.dir() + "/calls.log", "");
    std::vector<std::string> args(unshare.begin() + 1, unshare.end());
    args.insert(args.end(),
                {"/bin/sh", "-c", "mount --bind \"$0\" /usr/bin && unset PATH && exec \"$@\"", bin,
                 tavrel});
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_path_outcome(tv::run(st, args, {}, unshare.front()), c);
  }
}

// listall deletes the tolvex found first on PATH. It was looked up once for
// the run, so the calls after listall fail as for a missing program, never
// with "Success", and neither an empty element nor a tolvex later on PATH is
// tried.
TEST(TavrelCallers, ToolGoneAfterListallIsNotLookedUpAgain)
{
  std::string const exec_missing =
      "pellworth: fatal: unable to exec tolvex: No such file or directory\n";
  std::string const spawn_missing =
      "pellworth: fatal: unable to spawn tolvex: No such file or directory\n";
  struct gone_case {
    std::string what;
    std::string path_after_bin;
    std::vector<std::string> args;
    int status;
    std::string err;
  } const cases[] = {
      {"empty elements", ":", {"restart", "a"}, 127, exec_missing},
      {"empty elements", ":", {"is-active", "a"}, 111, spawn_missing},
      {"the stand-in later on PATH", ":" + tv::standin_dir, {"start", "a"}, 127, exec_missing},
      {"the stand-in later on PATH", ":" + tv::standin_dir, {"is-active", "a"}, 111, spawn_missing},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what + " " + c.args.front());
    tv::state st;
    std::string bin = st.private_bin();
    st.fault("listall", "remove " + bin + "/tolvex\n");
    kc::write_file(st.dir() + "/tolvex", "#!/bin/sh\necho 'tolvex in the working directory' >&2\n",
                   0755);
    tv::outcome o =
        tv::run(st, c.args, {.env_set = {{"PATH", ":" + bin + c.path_after_bin}}, .cwd = st.dir()});
    EXPECT_EQ(o.r.exit_code, c.status);
    EXPECT_EQ(o.r.err, c.err);
    EXPECT_EQ(o.calls, (std::vector<std::string>{"child listall"}));
  }
}

// Whether every directory from / down to path can be searched by others.
bool searchable_by_others(std::string const &path)
{
  for (std::string dir = path; !dir.empty(); dir = dir.substr(0, dir.rfind('/'))) {
    struct stat st {
    };
    if (stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  }
  return true;
}

// A PATH directory that the caller cannot search is a tolvex that cannot be
// run, not a missing one. Root searches every directory, so the front end
// runs as nobody, from a copy that nobody can reach: the build tree may sit
// under a private home.
TEST(TavrelCallers, UnsearchableDirectoryIsPermissionDenied)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run tavrel as another user";
  passwd const *nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody on this machine";
  std::string const dir = kc::make_temp_dir();
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  if (!searchable_by_others(dir)) {
    kc::remove_tree(dir);
    GTEST_SKIP() << "the temporary directory " << dir << " is not searchable by others";
  }
  std::string const tavrel = dir + "/tavrel";
  kc::write_file(tavrel, kc::read_file(kc::program_path("pellworth")), 0755);
  std::string const standin = dir + "/standin";
  std::string const locked = dir + "/locked";  // root's alone, with a tolvex inside
  for (auto const &sub : {standin, locked}) {
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    kc::write_file(sub + "/tolvex", kc::read_file(tv::standin_dir + "/tolvex"), 0755);
  }
  ASSERT_EQ(chmod(locked.c_str(), 0700), 0);

  std::string const listall_denied =
      "pellworth: fatal: unable to spawn tolvex listall: Permission denied\n";
  path_case const cases[] = {
      {locked, {"is-active", "a"}, 111, "", listall_denied, {}},
      {locked + ":/nonexistent-kc", {"restart", "a"}, 111, "", listall_denied, {}},
      {"/nonexistent-kc:" + locked, {"restart", "a"}, 111, "", listall_denied, {}},
      {locked,
       {"list-unit-files"},
       111,
       "UNIT FILE\t\t\t\tSTATE\n",
       "pellworth: fatal: unable to spawn tolvex: Permission denied\n",
       {}},
      {locked + ":" + standin,
       {"is-active", "a"},
       3,
       "inactive\n",
       "",
       {"child listall", "child isup a"}},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE("PATH=" + c.path + " " + testing::PrintToString(c.args));
    tv::state st;
    // The stand-in, run as nobody, logs its calls in the state directory.
    ASSERT_EQ(chown(st.dir().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    expect_path_outcome(
        tv::run(st, c.args, {.env_set = {{"PATH", c.path}}, .user = "nobody"}, tavrel), c);
  }
  kc::remove_tree(dir);
}

// Started with descriptors 0 and 1 closed, the front end gets both ends of
// the listall pipe there; the tool's output must still reach it.
TEST(TavrelCallers, ListallPipeOnTheStandardDescriptors)
{
  tv::state st;
  tv::outcome o =
      tv::run(st, {"restart", "a"}, {.in = kc::stream::closed, .out = kc::stream::closed});
  EXPECT_EQ(o.r.exit_code, 0);
  EXPECT_EQ(o.r.err, "");
  EXPECT_EQ(o.calls, restart_a);
}

}  // namespace
