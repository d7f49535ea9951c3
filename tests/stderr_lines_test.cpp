// Diagnostic lines stay whole when callers share one standard error: every
// program writes a line of up to PIPE_BUF (4096) bytes in one write, which a
// pipe never interleaves with another writer's, and a longer line in as few
// writes as it needs. Arguments inside the lines are written unchanged.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"

namespace
{

constexpr size_t pipe_buf = 4096;

// A path of directories that do not exist, exactly size bytes long, with no
// component longer than a file name may be (so the error is "No such file or
// directory", not "File name too long"), beginning with tag.
std::string missing_path(std::string const &tag, size_t size)
{
  std::string path = "/nonexistent-kc/" + tag;
  while (path.size() < size) path += path.size() % 100 ? 'm' : '/';
  path.resize(size);
  return path;
}

bool strace_works() { return kc::run({"strace", "-o", "/dev/null", "true"}).exit_code == 0; }

// The writes to descriptor 2 in an strace log of write and writev.
size_t stderr_writes(std::string const &log)
{
  size_t count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("write(2,") || line.starts_with("writev(2,")) ++count;
  }
  return count;
}

struct line_case {
  std::string what;
  std::string program;
  std::vector<std::string> args;
  int status;
  std::string err;
  std::string known = "";  // the catalogue, for the front end
  size_t writes = 0;       // for several lines, one each; 0: as few as one line needs
};

TEST(StderrLines, EachLineLeavesInAsFewWritesAsItNeeds)
{
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (./run installs it)";
  std::string const fennick_prefix = "fennick: info: call to quillet ";
  // The argument that makes fennick's line exactly this many bytes long.
  auto fennick_arg = [&](size_t line_size) {
    return std::string(line_size - fennick_prefix.size() - 1, 'q');
  };
  std::string const unit(3000, 'u');
  std::string const dir = missing_path("dir", 3000);
  std::string const prog = missing_path("prog", 3000);
  // Lines of exactly PIPE_BUF bytes, by the length of what they name.
  std::string const not_found = ": No such file or directory\n";
  std::string const chdir_prefix = "dirhop: fatal: unable to chdir to ";
  std::string const full_dir =
      missing_path("dir", pipe_buf - chdir_prefix.size() - not_found.size());
  std::string const exec_prefix = "permhop: fatal: unable to exec ";
  std::string const full_prog =
      missing_path("prog", pipe_buf - exec_prefix.size() - not_found.size());
  std::string const skip_prefix = "pellworth: info: tavrel restart ";
  std::string const skip_suffix = ": skipped, not known to korrel\n";
  std::string const full_unit(pipe_buf - skip_prefix.size() - skip_suffix.size(), 'u');
  std::string const iface(3000, 'i');
  std::string const too_long = "tarnlight: fatal: interface name too long: ";
  // The name that makes tarnlight's line exactly this many bytes long.
  auto tarnlight_name = [&](size_t line_size) {
    return std::string(line_size - too_long.size() - 1, 'n');
  };
  // A time-out lists each of these names, absent, on a line of its own. The
  // 300 probes, traced, must end well before it on a busy machine, or the
  // last names are listed as not probed.
  std::vector<std::string> listing_args = {"-t", "3000", "1"};
  std::string listing;
  for (int i = 0; i < 300; ++i) {
    listing_args.push_back("kcn" + std::to_string(i));
    listing += "tarnlight: info: " + listing_args.back() + ": does not exist\n";
  }
  line_case const cases[] = {
      {"fennick, exactly PIPE_BUF",
       "fennick",
       {fennick_arg(pipe_buf)},
       0,
       fennick_prefix + fennick_arg(pipe_buf) + "\n"},
      {"fennick, one byte more",
       "fennick",
       {fennick_arg(pipe_buf + 1)},
       0,
       fennick_prefix + fennick_arg(pipe_buf + 1) + "\n"},
      {"fennick, ten thousand bytes",
       "fennick",
       {fennick_arg(10000)},
       0,
       fennick_prefix + fennick_arg(10000) + "\n"},
      {"fennick, many pieces", "fennick", std::vector<std::string>(1000, "ab"), 0,
       "fennick: info: call to quillet" +
           [] {
             std::string rest;
             for (int i = 0; i < 1000; ++i) rest += " ab";
             return rest;
           }() +
           "\n"},
      {"dirhop, missing directory",
       "dirhop",
       {dir, "true"},
       111,
       "dirhop: fatal: unable to chdir to " + dir + ": No such file or directory\n"},
      {"dirhop, missing directory, exactly PIPE_BUF",
       "dirhop",
       {full_dir, "true"},
       111,
       chdir_prefix + full_dir + not_found},
      {"permhop, missing program",
       "permhop",
       {"022", prog},
       127,
       "permhop: fatal: unable to exec " + prog + ": No such file or directory\n"},
      // permhop changes no directory: its longest line of its own is the
      // exec failure's.
      {"permhop, missing program, exactly PIPE_BUF",
       "permhop",
       {"022", full_prog},
       127,
       exec_prefix + full_prog + not_found},
      {"dirhop, missing program",
       "dirhop",
       {"/", prog},
       127,
       "dirhop: fatal: unable to exec " + prog + ": No such file or directory\n"},
      {"tarnlight, interface name", "tarnlight", {"1", iface}, 100, too_long + iface + "\n"},
      {"tarnlight, exactly PIPE_BUF",
       "tarnlight",
       {"1", tarnlight_name(pipe_buf)},
       100,
       too_long + tarnlight_name(pipe_buf) + "\n"},
      {"tarnlight, one byte more",
       "tarnlight",
       {"1", tarnlight_name(pipe_buf + 1)},
       100,
       too_long + tarnlight_name(pipe_buf + 1) + "\n"},
      {"tarnlight, mask",
       "tarnlight",
       {iface, "lo"},
       100,
       "tarnlight: fatal: invalid mask: " + iface + "\n"},
      {"tarnlight, time-out listing", "tarnlight", listing_args, 99,
       listing + "tarnlight: fatal: timed out\n", "", 300 + 1},
      {"pellworth, unit skipped",
       "pellworth",
       {"restart", unit},
       0,
       "pellworth: info: tavrel restart " + unit + ": skipped, not known to korrel\n",
       "a\n"},
      {"pellworth, unit skipped, exactly PIPE_BUF",
       "pellworth",
       {"restart", full_unit},
       0,
       skip_prefix + full_unit + skip_suffix,
       "a\n"},
      {"pellworth, dry run",
       "pellworth",
       {"--dry-run", "start", unit, unit},
       0,
       "pellworth: dry run: exec  tolvex start " + unit + " " + unit + "\n",
       unit + "\n"},
  };
  std::string dir_of_state = kc::make_temp_dir();
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    std::string log_path = dir_of_state + "/strace.log";
    std::vector<std::string> argv = {
        "strace", "-qq",    "-e", "trace=write,writev",       "-e", "signal=none",
        "-o",     log_path, "--", kc::program_path(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    kc::run_options options;
    kc::write_file(dir_of_state + "/known", c.known);
    char const *inherited = std::getenv("PATH");
    options.env_set = {{"KC_TOLVEX_STATE", dir_of_state},
                       {"PATH", std::string(KC_STANDIN_PATH_DIR) + ":" +
                                    (inherited ? inherited : "/usr/bin:/bin")}};
    kc::run_result r = kc::run(argv, options);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(stderr_writes(kc::read_file(log_path)),
              c.writes ? c.writes : (c.err.size() + pipe_buf - 1) / pipe_buf);
  }
  kc::remove_tree(dir_of_state);
}

// Four processes at a time write 1,200 lines of over 3,000 bytes each to one
// pipe; every line must come out whole. A line written in pieces is torn
// apart by the others' lines within a few hundred calls.
struct parallel_case {
  std::string what;
  // The xargs command that runs the program once per line of the input,
  // which it names, and what that call writes and its exit status.
  std::vector<std::string> (*command)(std::string const &input);
  std::string (*argument)(int call);
  std::string (*line)(std::string const &argument);
  int xargs_status;  // 123: some call ended with a status from 1 to 125
};

std::string numbered(int call) { return std::to_string(1000 + call) + "-"; }

parallel_case const parallel_cases[] = {
    {"quillet",
     [](std::string const &input) -> std::vector<std::string> {
       return {"xargs", "-a", input, "-d", "\\n",
               "-P",    "4",  "-n",  "1",  kc::program_path("fennick")};
     },
     [](int call) {
       std::string arg = numbered(call);
       arg.resize(3000, static_cast<char>('a' + call % 26));
       return arg;
     },
     [](std::string const &arg) { return "fennick: info: call to quillet " + arg; }, 0},
    {"dirhop, missing directory",
     [](std::string const &input) -> std::vector<std::string> {
       return {"xargs", "-a",  input, "-d", "\\n",
               "-P",    "4",   "-I",  "{}", kc::program_path("dirhop"),
               "{}",    "true"};
     },
     [](int call) { return missing_path(numbered(call), 3000); },
     [](std::string const &path) {
       return "dirhop: fatal: unable to chdir to " + path + ": No such file or directory";
     },
     123},
};

TEST(StderrLines, ParallelWritersOnOnePipeNeverTearALine)
{
  int const calls = 1200;
  std::string dir = kc::make_temp_dir();
  for (auto const &c : parallel_cases) {
    SCOPED_TRACE(c.what);
    std::string input;
    std::set<std::string> expected;
    for (int call = 0; call < calls; ++call) {
      std::string arg = c.argument(call);
      input += arg + "\n";
      expected.insert(c.line(arg));
    }
    kc::write_file(dir + "/input", input);
    kc::run_result r = kc::run(c.command(dir + "/input"), {.timeout_ms = 120000});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.xargs_status);
    size_t torn = 0, whole = 0;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      if (expected.erase(line)) {
        ++whole;
      } else {
        ++torn;
      }
    }
    EXPECT_EQ(torn, 0U);
    EXPECT_EQ(whole, static_cast<size_t>(calls));
  }
  kc::remove_tree(dir);
}

}  // namespace
