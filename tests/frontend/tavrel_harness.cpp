#include "tavrel_harness.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "escapes.hpp"

namespace tv
{
namespace
{

// Empty fields are kept: "x\n" gives "x" and "", and an empty text gives one empty part. calls()
// therefore skips empty lines itself.
std::vector<std::string> split(std::string const &text, char sep)
{
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(sep, start);
    // At the last field end is npos; end - start is then still larger than what remains, and
    // substr stops at the end of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

void make_dir(std::string const &path)
{
  // A directory that exists already is fine, since fault() and private_bin() may be called more
  // than once on one state.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + path);
}

}  // namespace

state::state(setup const &s) : dir_(kc::make_temp_dir())
{
  kc::write_file(dir_ + "/known", s.known);
  for (auto const &[flag, names] :
       {std::pair{"up", &s.up}, std::pair{"enabled", &s.enabled}, std::pair{"masked", &s.masked}}) {
    make_dir(dir_ + "/" + flag);
    // The file is empty because its presence is the whole flag; has() tests for nothing else.
    for (auto const &name : *names) kc::write_file(dir_ + "/" + flag + "/" + name, "");
  }
  for (auto const &[name, directives] : s.faults) fault(name, directives);
  if (s.boot_transition) kc::write_file(dir_ + "/boot-transition", "");
}

state::~state() { kc::remove_tree(dir_); }

void state::fault(std::string const &name, std::string const &directives) const
{
  make_dir(dir_ + "/faults");
  kc::write_file(dir_ + "/faults/" + name, directives);
}

bool state::has(std::string const &flag, std::string const &name) const
{
  return access((dir_ + "/" + flag + "/" + name).c_str(), F_OK) == 0;
}

std::vector<call> state::calls() const
{
  std::vector<call> calls;
  std::string log = kc::read_file(dir_ + "/calls.log");
  for (auto const &line : split(log, '\n')) {
    if (line.empty()) continue;
    auto fields = split(line, '\t');
    call c;
    c.pid = std::atoi(fields.at(0).c_str());
    c.ppid = std::atoi(fields.at(1).c_str());
    for (size_t i = 2; i < fields.size(); ++i) {
      std::string arg;
      // Decoding comes after the split on tabs, so nothing a decoded argument holds can be taken
      // for a separator.
      if (!escape_decode(fields[i], arg)) {
        throw std::runtime_error("calls.log: bad escape: " + line);
      }
      c.argv.push_back(arg);
    }
    calls.push_back(c);
  }
  return calls;
}

std::string state::private_bin() const
{
  std::string bin = dir_ + "/bin";
  make_dir(bin);
  std::string link = bin + "/tolvex";
  if (access(link.c_str(), F_OK) != 0 && symlink((standin_dir + "/tolvex").c_str(), link.c_str())) {
    throw std::runtime_error("symlink " + link);
  }
  return bin;
}

outcome run(state const &st, std::vector<std::string> const &args, kc::run_options options,
            std::string const &program)
{
  std::vector<std::string> argv = {program.empty() ? kc::program_path("pellworth") : program};
  argv.insert(argv.end(), args.begin(), args.end());
  char const *inherited = std::getenv("PATH");
  std::vector<std::pair<std::string, std::string>> env = {
      {"PATH", standin_dir + ":" + (inherited ? inherited : "/usr/bin:/bin")},
      {"KC_TOLVEX_STATE", st.dir()}};
  // Entries are applied in order and a later one replaces an earlier one of the same name, so each
  // name ends up in the environment once.
  for (auto const &[name, value] : options.env_set) {
    auto same = std::find_if(env.begin(), env.end(),
                             [&name = name](auto const &set) { return set.first == name; });
    if (same != env.end()) {
      same->second = value;
    } else {
      env.emplace_back(name, value);
    }
  }
  options.env_set = std::move(env);

  outcome o;
  o.r = kc::run(argv, options);
  for (call const &c : st.calls()) {
    // An exec keeps the process id, a spawn makes a new one. With the front end at 50, a call
    // logged by 50 is "exec", and one by 51 whose parent is 50 is "child".
    std::string text = c.pid == o.r.pid ? "exec" : c.ppid == o.r.pid ? "child" : "other";
    if (c.argv.empty() || c.argv[0] != "tolvex") {
      text += " [argv0=" + (c.argv.empty() ? std::string() : c.argv[0]) + "]";
    }
    for (size_t i = 1; i < c.argv.size(); ++i) text += " " + (c.argv[i].empty() ? "''" : c.argv[i]);
    o.calls.push_back(text);
  }
  return o;
}

std::string const &usage_pointer()
{
  static std::string const line = "pellworth: usage: see man:tavrel(1)\n";
  return line;
}

std::string skipped(std::string const &word, std::string const &name)
{
  return "pellworth: info: tavrel " + word + " " + name + ": skipped, not known to korrel\n";
}

std::string other_type(std::string const &word, std::string const &name)
{
  return "pellworth: info: tavrel " + word + " " + name + ": skipped, korrel runs services only\n";
}

std::string dry_exec(std::string const &rest)
{
  return "pellworth: dry run: exec  tolvex " + rest + "\n";
}

std::string dry_spawn(std::string const &rest)
{
  return "pellworth: dry run: spawn and wait for  tolvex " + rest + "\n";
}

void check_rows(std::vector<row> const &rows)
{
  for (row const &c : rows) {
    SCOPED_TRACE(c.what);
    // A failed ASSERT returns from this function, so the remaining rows do not run; a failed
    // EXPECT lets them go on.
    ASSERT_TRUE(!c.signal || !c.status) << "a row gives a status or a signal";
    std::optional<state> fresh;
    if (!c.session) fresh.emplace(c.db);
    state const &st = c.session ? *c.session : *fresh;
    // Only this run's calls: the session's log starts afresh.
    if (c.session) kc::write_file(st.dir() + "/calls.log", "");
    kc::run_options options = c.options;
    // The made PATH goes in front, so a PATH in the row's own options comes later and wins in
    // run().
    if (c.path) options.env_set.insert(options.env_set.begin(), {"PATH", c.path(st)});
    outcome o = run(st, c.args, options);
    ASSERT_FALSE(o.r.timed_out);
    EXPECT_EQ(o.r.signal, c.signal);
    // A process that died by a signal has no exit code; the result then holds -1.
    EXPECT_EQ(o.r.exit_code, c.signal ? -1 : c.status);
    EXPECT_EQ(o.r.out, c.out);
    EXPECT_EQ(o.r.err, c.err);
    EXPECT_EQ(o.calls, c.calls);
  }
}

}  // namespace tv
