// End-to-end tests of the two chain loaders, run as real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "process.hpp"

namespace
{

// Parses the probe's "key=value" lines.
std::map<std::string, std::string> probe_report(std::string const &out)
{
  std::map<std::string, std::string> report;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return report;
}

struct usage_case {
  std::string program;
  std::vector<std::string> args;
  std::string err;
};

TEST(ChainLoaders, UsageLinesAndBadValues)
{
  std::string const dirhop_usage = "dirhop: usage: cd path prog...\n";
  std::string const permhop_usage = "permhop: usage: umask value prog...\n";
  usage_case const cases[] = {
      {"dirhop", {}, dirhop_usage},
      {"dirhop", {"/tmp"}, dirhop_usage},
      {"permhop", {}, permhop_usage},
      {"permhop", {"022"}, permhop_usage},
      {"permhop", {"8", KC_PROBE}, permhop_usage},
      {"permhop", {"abc", KC_PROBE}, permhop_usage},
      {"permhop", {"", KC_PROBE}, permhop_usage},
      {"permhop", {"-1", KC_PROBE}, permhop_usage},
      // Octal digits past 32 bits are refused, not cut to the first ten or
      // eleven (which would set 002 here, far weaker than written).
      {"permhop", {"100000000022", KC_PROBE}, permhop_usage},
      {"permhop", {"40000000000", KC_PROBE}, permhop_usage},
      {"permhop", {"777777777777x", KC_PROBE}, permhop_usage},
      // Octal digits and nothing else: read as its leading digits, each of
      // these would set another mask than the one meant (0x22, 0o027, 08 and
      // 0.27 would set 0, 028 would set 02).
      {"permhop", {"077x", KC_PROBE}, permhop_usage},
      {"permhop", {"0x22", KC_PROBE}, permhop_usage},
      {"permhop", {"0o027", KC_PROBE}, permhop_usage},
      {"permhop", {"08", KC_PROBE}, permhop_usage},
      {"permhop", {"0.27", KC_PROBE}, permhop_usage},
      {"permhop", {"028", KC_PROBE}, permhop_usage},
      {"permhop", {"0778", KC_PROBE}, permhop_usage},
      {"permhop", {"022 ", KC_PROBE}, permhop_usage},
      {"permhop", {" 022", KC_PROBE}, permhop_usage},
      {"permhop", {"37777777777x", KC_PROBE}, permhop_usage},
  };
  for (auto const &c : cases) {
    std::vector<std::string> argv = {kc::program_path(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    kc::run_result r = kc::run(argv);
    SCOPED_TRACE(c.program + " with " + std::to_string(c.args.size()) + " args");
    EXPECT_EQ(r.exit_code, 100);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");  // the probe never ran
  }
}

TEST(Dirhop, MissingDirectoryIsFatalAndRunsNothing)
{
  kc::run_result r = kc::run({kc::program_path("dirhop"), "/nonexistent", KC_PROBE});
  EXPECT_EQ(r.exit_code, 111);
  EXPECT_EQ(r.err, "dirhop: fatal: unable to chdir to /nonexistent: No such file or directory\n");
  EXPECT_EQ(r.out, "");
}

TEST(Dirhop, ExecsInPlaceInTheNewDirectory)
{
  std::string dir = kc::make_temp_dir();
  kc::run_result r = kc::run({kc::program_path("dirhop"), dir, KC_PROBE, "x", "", "y z"});
  auto report = probe_report(r.out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(report["pid"], std::to_string(r.pid));  // same process: an exec
  EXPECT_EQ(report["cwd"], dir);
  EXPECT_EQ(report["argv[0]"], KC_PROBE);
  EXPECT_EQ(report["argv[1]"], "x");
  EXPECT_EQ(report["argv[2]"], "");
  EXPECT_EQ(report["argv[3]"], "y z");
  kc::remove_tree(dir);
}

TEST(Dirhop, RelativeProgramAndPathEntryResolveInTheNewDirectory)
{
  std::string dir = kc::make_temp_dir();
  mkdir((dir + "/bin").c_str(), 0755);
  ASSERT_EQ(symlink(KC_PROBE, (dir + "/run").c_str()), 0);
  ASSERT_EQ(symlink(KC_PROBE, (dir + "/bin/probe-in-path").c_str()), 0);

  kc::run_result by_slash = kc::run({kc::program_path("dirhop"), dir, "./run", "x", "y"});
  auto report = probe_report(by_slash.out);
  EXPECT_EQ(by_slash.exit_code, 0);
  EXPECT_EQ(report["argv[0]"], "./run");
  EXPECT_EQ(report["argv[1]"], "x");
  EXPECT_EQ(report["argv[2]"], "y");
  EXPECT_EQ(report["cwd"], dir);

  kc::run_options relative_path;
  relative_path.env_set = {{"PATH", "bin:/usr/bin:/bin"}};
  kc::run_result by_path =
      kc::run({kc::program_path("dirhop"), dir, "probe-in-path"}, relative_path);
  EXPECT_EQ(by_path.exit_code, 0) << by_path.err;
  EXPECT_EQ(probe_report(by_path.out)["argv[0]"], "probe-in-path");
  kc::remove_tree(dir);
}

TEST(Dirhop, DashNamesAreDirectoriesNotOptions)
{
  std::string dir = kc::make_temp_dir();
  for (std::string name : {"-x", "--"}) {
    mkdir((dir + "/" + name).c_str(), 0755);
    kc::run_options in_dir;
    in_dir.cwd = dir;
    kc::run_result r = kc::run({kc::program_path("dirhop"), name, KC_PROBE}, in_dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(probe_report(r.out)["cwd"], dir + "/" + name);
  }
  kc::remove_tree(dir);
}

TEST(Permhop, MaskSeenByTheChild)
{
  struct mask_case {
    std::string value;
    std::string umask_seen;
  };
  mask_case const cases[] = {
      {"022", "0022"},
      {"22", "0022"},
      {"0", "0000"},
      {"7777", "0777"},
      {"1000", "0000"},
      {"37777777777", "0777"},
      // Leading zeros do not count towards the size.
      {"0000000000000000000000022", "0022"},
  };
  for (auto const &c : cases) {
    kc::run_result r = kc::run({kc::program_path("permhop"), c.value, KC_PROBE, "arg"});
    auto report = probe_report(r.out);
    SCOPED_TRACE("value " + c.value);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(report["umask"], c.umask_seen);
    EXPECT_EQ(report["pid"], std::to_string(r.pid));
    EXPECT_EQ(report["argv[1]"], "arg");
  }
}

// A directory whose path is exactly size bytes long, made of components
// short enough for a file name, below base.
std::string make_deep_dir(std::string const &base, size_t size)
{
  std::string path = base;
  while (path.size() < size) {
    size_t rest = size - path.size();
    path += "/" + std::string(rest > 200 ? 99 : rest - 1, 'd');
    mkdir(path.c_str(), 0755);
  }
  return path;
}

// Which file runs for prog, and how a prog that cannot run ends: a PATH
// candidate that is missing, unreachable or denied is passed over, any other
// failure ends the search.
TEST(ChainLoaders, ProgramLookupAndFailures)
{
  std::string dir = kc::make_temp_dir();
  kc::write_file(dir + "/not-executable", "data\n", 0644);
  // Executable, but of no format the kernel knows: ENOEXEC.
  kc::write_file(dir + "/no-format-kc", "data\n", 0755);
  kc::write_file(dir + "/in-cwd-kc", "#!/bin/sh\necho ran from the working directory\n", 0755);
  ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/found-kc").c_str(), 0755), 0);  // a directory of that name
  // Open for writing while it runs: ETXTBSY.
  kc::write_file(dir + "/busy-kc", "#!/bin/sh\nexit 6\n", 0755);
  int busy_fd = open((dir + "/busy-kc").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(busy_fd, 0);
  // Later on PATH, each of these exits with a status of its own.
  std::string const later = dir + "/later";
  ASSERT_EQ(mkdir(later.c_str(), 0755), 0);
  for (auto const &[name, status] : {std::pair{"found-kc", 5},
                                     {"not-executable", 3},
                                     {"no-format-kc", 4},
                                     {"busy-kc", 6},
                                     {"deep-kc8", 8}}) {
    kc::write_file(later + "/" + name, "#!/bin/sh\nexit " + std::to_string(status) + "\n", 0755);
  }
  // dir/deep/deep-kc is a name of PATH_MAX - 1 bytes, the longest the kernel
  // takes; dir/deep/deep-kc8 would be PATH_MAX bytes.
  std::string const deep = make_deep_dir(dir, 4095 - std::string("/deep-kc").size());
  kc::write_file(deep + "/deep-kc", "#!/bin/sh\nexit 7\n", 0755);
  std::string const long_name = "/" + std::string(300, 'n');  // past NAME_MAX
  std::string long_entry = "/nonexistent-kc";                 // past PATH_MAX
  while (long_entry.size() <= 5000) long_entry += "/" + std::string(99, 'e');
  std::string const not_found = ": No such file or directory\n";
  struct exec_case {
    std::string program, first_arg, target, err;
    int code;
    std::string path = "/usr/bin:/bin";
    bool path_unset = false;
  };
  exec_case const cases[] = {
      {"dirhop", dir, "no-such-program-kc",
       "dirhop: fatal: unable to exec no-such-program-kc" + not_found, 127},
      {"dirhop", dir, "./not-executable",
       "dirhop: fatal: unable to exec ./not-executable: Permission denied\n", 126},
      {"permhop", "022", "no-such-program-kc",
       "permhop: fatal: unable to exec no-such-program-kc" + not_found, 127},
      {"permhop", "022", dir + "/not-executable",
       "permhop: fatal: unable to exec " + dir + "/not-executable: Permission denied\n", 126},
      {"dirhop", dir, "./no-format-kc",
       "dirhop: fatal: unable to exec ./no-format-kc: Exec format error\n", 126},
      {"permhop", "022", "no-format-kc",
       "permhop: fatal: unable to exec no-format-kc: Exec format error\n", 126,
       dir + ":/usr/bin:/bin"},
      // A name with a slash is run as named, never searched for: as env, a
      // path through a file is "Not a directory", 126.
      {"dirhop", "/", "/etc/passwd/x",
       "dirhop: fatal: unable to exec /etc/passwd/x: Not a directory\n", 126},
      {"permhop", "022", "/etc/passwd/x",
       "permhop: fatal: unable to exec /etc/passwd/x: Not a directory\n", 126,
       dir + "/loop:" + later},
      // No file has an empty name; a PATH lookup of it must not answer with
      // the directories themselves (Permission denied).
      {"dirhop", dir, "", "dirhop: fatal: unable to exec " + not_found, 127},
      {"permhop", "022", "", "permhop: fatal: unable to exec " + not_found, 127},
      // No PATH entry to try, and an empty element is not the working
      // directory, where a program of that name waits.
      {"dirhop", dir, "in-cwd-kc", "dirhop: fatal: unable to exec in-cwd-kc" + not_found, 127, ""},
      {"dirhop", dir, "in-cwd-kc", "dirhop: fatal: unable to exec in-cwd-kc" + not_found, 127, ":"},
      {"dirhop", dir, "in-cwd-kc", "dirhop: fatal: unable to exec in-cwd-kc" + not_found, 127,
       "/nonexistent-kc:"},
      {"permhop", "022", "in-cwd-kc", "permhop: fatal: unable to exec in-cwd-kc" + not_found, 127,
       ""},
      {"permhop", "022", "in-cwd-kc", "permhop: fatal: unable to exec in-cwd-kc" + not_found, 127,
       "::"},
      // An empty element is no directory at all, not the root: tmp is not
      // the directory /tmp, which would be denied (126).
      {"dirhop", "/", "tmp", "dirhop: fatal: unable to exec tmp" + not_found, 127,
       ":/nonexistent-kc"},
      {"permhop", "022", "tmp", "permhop: fatal: unable to exec tmp" + not_found, 127,
       "/nonexistent-kc::"},
      // An unset PATH is the default path.
      {"dirhop", "/", "true", "", 0, "", true},
      {"permhop", "022", "true", "", 0, "", true},
      {"dirhop", "/", "in-cwd-kc", "dirhop: fatal: unable to exec in-cwd-kc" + not_found, 127, "",
       true},
      // Passed over: a symbolic link loop, a name too long (one component, a
      // candidate of PATH_MAX bytes, an entry longer than PATH_MAX), a file
      // where a directory should be, a directory of the program's name, a
      // file that may not be executed.
      {"dirhop", "/", "true", "", 0, dir + "/loop:/usr/bin"},
      {"permhop", "022", "true", "", 0, long_name + ":/usr/bin"},
      {"dirhop", "/", "found-kc", "", 5, dir + "/loop:" + later},
      {"permhop", "022", "found-kc", "", 5, long_name + ":" + later},
      {"dirhop", "/", "found-kc", "", 5, long_entry + ":" + later},
      {"permhop", "022", "deep-kc8", "", 8, deep + ":" + later},
      {"dirhop", "/", "found-kc", "", 5, "/etc/passwd:" + later},
      {"permhop", "022", "found-kc", "", 5, dir + ":" + later},
      {"dirhop", "/", "not-executable", "", 3, dir + ":" + later},
      // The longest name the kernel takes is tried.
      {"dirhop", "/", "deep-kc", "", 7, deep + ":" + later},
      {"permhop", "022", "deep-kc", "", 7, long_entry + ":" + deep},
      // Nothing but what is passed over: 127 when nothing was denied, else
      // 126.
      {"dirhop", "/", "found-kc", "dirhop: fatal: unable to exec found-kc" + not_found, 127,
       dir + "/loop:" + long_name + ":" + long_entry + ":/etc/passwd:" + deep},
      {"permhop", "022", "found-kc", "permhop: fatal: unable to exec found-kc: Permission denied\n",
       126, dir + ":/nonexistent-kc"},
      {"dirhop", "/", "not-executable",
       "dirhop: fatal: unable to exec not-executable: Permission denied\n", 126,
       "/nonexistent-kc:" + dir + ":" + dir + "/loop"},
      // Any other failure ends the search, though a later entry holds the
      // program.
      {"dirhop", "/", "no-format-kc",
       "dirhop: fatal: unable to exec no-format-kc: Exec format error\n", 126,
       dir + "/loop:" + dir + ":" + later},
      {"permhop", "022", "busy-kc", "permhop: fatal: unable to exec busy-kc: Text file busy\n", 126,
       dir + ":" + later},
  };
  for (auto const &c : cases) {
    kc::run_options options;
    if (c.path_unset) {
      options.env_unset = {"PATH"};
    } else {
      options.env_set = {{"PATH", c.path}};
    }
    options.cwd = dir;
    kc::run_result r = kc::run({kc::program_path(c.program), c.first_arg, c.target}, options);
    SCOPED_TRACE(c.program + " " + c.target + (c.path_unset ? " PATH unset" : " PATH=" + c.path));
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  close(busy_fd);
  kc::remove_tree(dir);
}

TEST(ChainLoaders, ExitStatusIsTheProgramsOwn)
{
  for (std::string program : {"dirhop", "permhop"}) {
    std::string first = program == "dirhop" ? "/" : "022";
    kc::run_result r = kc::run({kc::program_path(program), first, "sh", "-c", "exit 42"});
    EXPECT_EQ(r.exit_code, 42) << program;
  }
}

}  // namespace
