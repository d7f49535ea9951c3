// The command line: which options take an argument, where the operands are,
// which options are done as asked and which name another system. What the
// front end writes for help, version, dry-run and option errors is checked
// end to end.
extern "C" {
#include <skalibs/alloc.h>
}

#include <getopt.h>
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "commands.hpp"
#include "runner.hpp"

namespace
{

struct parsed {
  command_line_outcome outcome;
  std::vector<std::string> operands;
  bool ignored;
  bool now;
  bool marked;
  bool wait;
  bool quiet;
  std::string other_system;  // empty: none
};

// Parses {"tavrel", args...} afresh, into a line whose fields all hold stale
// values first, so that one the parse leaves alone shows.
parsed parse(std::vector<std::string> args)
{
  args.insert(args.begin(), "tavrel");
  std::vector<char *> argv;
  for (auto &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  optind = 0;
  opterr = 0;
  dry_run = 0;
  status_quiet = false;
  command_line line = {nullptr, -1, true, ~0u, "stale"};
  parsed result;
  result.outcome = command_line_parse(static_cast<int>(args.size()), argv.data(), &line);
  for (int i = 0; i < line.operand_count; ++i) result.operands.emplace_back(line.operands[i]);
  if (result.outcome == command_line_run) { EXPECT_EQ(line.operands[line.operand_count], nullptr); }
  result.ignored = line.ignored;
  result.now = (line.command_options & command_option_now) != 0;
  result.marked = (line.command_options & command_option_marked) != 0;
  result.wait = (line.command_options & command_option_wait) != 0;
  result.quiet = status_quiet;
  result.other_system = line.other_system;
  EXPECT_EQ(dry_run, 0);
  status_quiet = false;
  alloc_free(line.operands);
  return result;
}

std::vector<std::string> words(std::string const &text)
{
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

TEST(CommandLine, EveryOptionTakesItsArgumentOrNone)
{
  // Options by long name or short letter; the name that the skip line gives,
  // for those that name another system with any argument.
  struct option_row {
    std::string option;
    bool takes_argument;
    std::string other_system;  // empty: none
    bool ignored;
  };
  std::vector<option_row> rows = {
      {"root", true, "--root", false},  {"host", true, "--host", false},
      {"H", true, "--host", false},     {"machine", true, "--machine", false},
      {"M", true, "--machine", false},  {"image", true, "--image", false},
      {"user", false, "--user", false}, {"global", false, "--global", false},
      {"system", false, "", false},     {"quiet", false, "", false},
      {"q", false, "", false},          {"no-pager", false, "", false},
      {"now", false, "", false},        {"marked", false, "", false},
      {"wait", false, "", false},
  };
  std::vector<std::string> const ignored_taking_argument = words(
      "type property job-mode kill-who signal lines output state preset-mode "
      "boot-loader-menu boot-loader-entry message what reboot-argument");
  std::vector<std::string> const ignored_taking_none = words(
      "all reverse after before show-types failed full fail irreversible ignore-dependencies "
      "ignore-inhibitors value no-block no-legend no-wall force no-reload "
      "no-ask-password runtime plain recursive with-dependencies firmware-setup "
      "show-transaction");
  // 53 rows: help, version and dry-run; 12 above; 14 and 24 ignored.
  ASSERT_EQ(ignored_taking_argument.size(), 14u);  // with root, host, machine, image: 18
  ASSERT_EQ(ignored_taking_none.size(), 24u);
  for (auto const &name : ignored_taking_argument) rows.push_back({name, true, "", true});
  for (auto const &name : ignored_taking_none) rows.push_back({name, false, "", true});
  for (char letter : std::string("tpPsno")) {
    rows.push_back({std::string(1, letter), true, "", true});
  }
  for (char letter : std::string("alfiTr")) {
    rows.push_back({std::string(1, letter), false, "", true});
  }

  struct option_form {
    option_row row;
    std::vector<std::string> words;
  };
  std::vector<option_form> forms;
  for (auto const &row : rows) {
    bool is_letter = row.option.size() == 1;
    std::string flag = (is_letter ? "-" : "--") + row.option;
    if (row.takes_argument) {
      forms.push_back({row, {flag, "value", "start", "u"}});
      forms.push_back({row, {"start", flag + (is_letter ? "" : "=") + "value", "u"}});
    } else {
      forms.push_back({row, {"start", flag, "u"}});
    }
  }
  for (auto const &form : forms) {
    SCOPED_TRACE(testing::PrintToString(form.words));
    parsed p = parse(form.words);
    EXPECT_EQ(p.outcome, command_line_run);
    EXPECT_EQ(p.operands, (std::vector<std::string>{"start", "u"}));
    EXPECT_EQ(p.ignored, form.row.ignored);
    EXPECT_EQ(p.other_system, form.row.other_system);
    EXPECT_EQ(p.now, form.row.option == "now");
    EXPECT_EQ(p.marked, form.row.option == "marked");
    EXPECT_EQ(p.wait, form.row.option == "wait");
    EXPECT_EQ(p.quiet, form.row.option == "quiet" || form.row.option == "q");
  }
}

TEST(CommandLine, OperandsAroundClustersAndDoubleDashes)
{
  struct operand_case {
    std::vector<std::string> args;
    bool ignored;
    std::vector<std::string> operands;
  } const cases[] = {
      {{"-qn20", "restart", "-fiTr", "a"}, true, {"restart", "a"}},
      {{"restart", "-s", "9", "a", "-o", "json"}, true, {"restart", "a"}},
      {{"--root=/", "--", "-h", "x"}, true, {"-h", "x"}},
      {{"a", "--", "b", "--", "c"}, false, {"a", "b", "--", "c"}},
      {{"stop", "u", "-t"}, true, {"stop", "u"}},
      // An argument to an option that takes none: still that option.
      {{"--force=x", "stop", "u"}, true, {"stop", "u"}},
      {{"--quiet=x", "stop", "u"}, false, {"stop", "u"}},
      {{"stop", "--no-pa=x", "u"}, false, {"stop", "u"}},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    parsed p = parse(c.args);
    EXPECT_EQ(p.outcome, command_line_run);
    EXPECT_EQ(p.ignored, c.ignored);
    EXPECT_EQ(p.other_system, "");
    EXPECT_EQ(p.operands, c.operands);
  }
}

TEST(CommandLine, WhichSystemTheOptionsName)
{
  struct system_case {
    std::vector<std::string> args;
    std::string other_system;  // empty: only this system is named
    bool ignored;
  } const cases[] = {
      {{"--root=/"}, "", true},
      {{"--root", "//"}, "", true},
      {{"--root="}, "", true},
      {{"--root", ""}, "", true},
      {{"--root=/usr/.."}, "", true},
      {{"--root=/./"}, "", true},
      {{"--root=///./"}, "", true},
      {{"--root=/usr"}, "--root", false},
      {{"--root=no-such-dir-kc"}, "--root", false},
      {{"--ro=/srv"}, "--root", false},
      {{"-M", ".host"}, "", true},
      {{"-M.host"}, "", true},
      {{"--machine=.host"}, "", true},
      {{"-M.hosts"}, "--machine", false},
      {{"--machine=1000@"}, "--machine", false},
      {{"-H", "localhost"}, "--host", false},
      {{"--glob"}, "--global", false},
      {{"--system"}, "", false},
      {{"--system", "--user"}, "--user", true},
      {{"--root=/", "-Hother", "--user"}, "--host", true},
      {{"-M", ".host", "--global", "--machine=x"}, "--global", true},
      // The last option of each setting decides; the one it overrides is
      // ignored.
      {{"--user", "--system"}, "", true},
      {{"--global", "--system"}, "", true},
      {{"--user", "--global"}, "--global", true},
      {{"-M", "x", "-M", ".host"}, "", true},
      {{"-M", ".host", "-Mx"}, "--machine", true},
      {{"--root=/x", "--root=/"}, "", true},
      {{"--root=/", "--root", "/x"}, "--root", true},
      {{"--root=/x", "--root="}, "", true},
      {{"-H", "a", "--host=b"}, "--host", true},
      // Of the deciding options that name another system, the first.
      {{"-H", "h", "--user"}, "--host", false},
      {{"--user", "-H", "h"}, "--user", false},
      {{"-M", "x", "--user", "-M", ".host"}, "--user", true},
      {{"--user", "--system", "-H", "h"}, "--host", true},
      {{"--global", "-Mx", "--root=/srv", "--user"}, "--machine", true},
      // An argument to an option that takes none: still that option.
      {{"--user=x"}, "--user", false},
      {{"--us=x"}, "--user", false},
      {{"--global=x"}, "--global", false},
      {{"--system=x"}, "", false},
      {{"--user", "--sys=x"}, "", true},
      {{"--system=x", "--user"}, "--user", true},
      // --image names another system whatever its argument, and no later
      // option of another setting undoes it.
      {{"--image="}, "--image", false},
      {{"--im", "/"}, "--image", false},
      {{"--image=x", "--root=/"}, "--image", true},
      {{"--root=/srv", "--image=/"}, "--root", false},
      {{"--image=x", "--image=y"}, "--image", true},
      // An option error whose target is unclear names another system: a
      // missing argument of a target option (at the end of the line), or an
      // ambiguous abbreviation one of whose rows is one, named as typed.
      {{"--h=x"}, "--h", false},
      {{"--h"}, "--h", false},
      {{"--m="}, "--m", false},
      {{"--r"}, "--r", false},
      {{"--i=a=b"}, "--i", false},
      // The empty prefix is every row's.
      {{"--=x"}, "--", false},
      {{"-H"}, "--host", false},
      {{"-qM"}, "--machine", false},
      {{"--ro"}, "--root", false},
      // --ma is --machine or --marked; --mar is --marked.
      {{"--ma=x"}, "--ma", false},
      {{"--ma"}, "--ma", false},
      {{"--mar"}, "", false},
      {{"--mac=x"}, "--machine", false},
      {{"--image"}, "--image", false},
      {{"--user", "--system", "-M"}, "--machine", true},
      // No later option makes it name this system; the first is named.
      {{"--m=x", "-M", ".host"}, "--m", true},
      {{"--r=x", "--root=/", "--system"}, "--r", true},
      {{"-Hx", "--h"}, "--host", false},
      {{"--h", "-Hx"}, "--h", false},
      {{"--h=1", "--m=2"}, "--h", false},
      {{"--user", "--i"}, "--user", false},
      // Other ambiguous abbreviations and missing arguments are ignored.
      {{"--v"}, "", true},
      {{"--re=x"}, "", true},
      {{"--ig"}, "", true},
      {{"--no"}, "", true},
      {{"--lines"}, "", true},
      {{"--bogus"}, "", true},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"stop", "u"});
    parsed p = parse(args);
    EXPECT_EQ(p.outcome, command_line_run);
    EXPECT_EQ(p.operands, (std::vector<std::string>{"stop", "u"}));
    EXPECT_EQ(p.other_system, c.other_system);
    EXPECT_EQ(p.ignored, c.ignored);
  }
}

}  // namespace
