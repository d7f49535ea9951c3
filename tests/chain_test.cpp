// End-to-end tests of the two chain loaders, run as real processes.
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
      // these would set another mask than the one meant (0x22, 0o027, 08
      // and 0.27 would set 0, 028 would set 02).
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

TEST(ChainLoaders, ProgramThatCannotRun)
{
  std::string dir = kc::make_temp_dir();
  kc::write_file(dir + "/not-executable", "data\n", 0644);
  // Executable, but of no format the kernel knows: ENOEXEC.
  kc::write_file(dir + "/no-format-kc", "data\n", 0755);
  struct exec_case {
    std::string program, first_arg, target, err;
    int code;
    std::string path = "/usr/bin:/bin";
  };
  exec_case const cases[] = {
      {"dirhop", dir, "no-such-program-kc",
       "dirhop: fatal: unable to exec no-such-program-kc: No such file or directory\n", 127},
      {"dirhop", dir, "./not-executable",
       "dirhop: fatal: unable to exec ./not-executable: Permission denied\n", 126},
      {"permhop", "022", "no-such-program-kc",
       "permhop: fatal: unable to exec no-such-program-kc: No such file or directory\n", 127},
      {"permhop", "022", dir + "/not-executable",
       "permhop: fatal: unable to exec " + dir + "/not-executable: Permission denied\n", 126},
      {"dirhop", dir, "./no-format-kc",
       "dirhop: fatal: unable to exec ./no-format-kc: Exec format error\n", 126},
      {"permhop", "022", "no-format-kc",
       "permhop: fatal: unable to exec no-format-kc: Exec format error\n", 126,
       dir + ":/usr/bin:/bin"},
      // No file has an empty name; a PATH lookup of it must not answer
      // with the directories themselves (Permission denied).
      {"dirhop", dir, "", "dirhop: fatal: unable to exec : No such file or directory\n", 127},
      {"permhop", "022", "", "permhop: fatal: unable to exec : No such file or directory\n", 127},
      // No PATH entry to try, and an empty element is not the working
      // directory, where a program of that name waits.
      {"dirhop", dir, "in-cwd-kc",
       "dirhop: fatal: unable to exec in-cwd-kc: No such file or directory\n", 127, ""},
      {"dirhop", dir, "in-cwd-kc",
       "dirhop: fatal: unable to exec in-cwd-kc: No such file or directory\n", 127, ":"},
      {"dirhop", dir, "in-cwd-kc",
       "dirhop: fatal: unable to exec in-cwd-kc: No such file or directory\n", 127,
       "/nonexistent-kc:"},
      {"permhop", "022", "in-cwd-kc",
       "permhop: fatal: unable to exec in-cwd-kc: No such file or directory\n", 127, ""},
      {"permhop", "022", "in-cwd-kc",
       "permhop: fatal: unable to exec in-cwd-kc: No such file or directory\n", 127, "::"},
  };
  kc::write_file(dir + "/in-cwd-kc", "#!/bin/sh\necho ran from the working directory\n", 0755);
  for (auto const &c : cases) {
    kc::run_options options;
    options.env_set = {{"PATH", c.path}};
    options.cwd = dir;
    kc::run_result r = kc::run({kc::program_path(c.program), c.first_arg, c.target}, options);
    SCOPED_TRACE(c.program + " " + c.target + " PATH=" + c.path);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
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
