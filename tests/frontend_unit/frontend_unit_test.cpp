// Unit tests of the front end's parts that need no tolvex: exit-code
// folding, catalogue collection and split, the option table and the unit
// filter.
#include <fcntl.h>
#include <getopt.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <skalibs/stralloc.h>
}

#include "catalogue.hpp"
#include "command_line.hpp"
#include "runner.hpp"
#include "unit_filter.hpp"


namespace
{

// The wait status of a real child that ends as asked.
int status_of_child(int exit_status, int signal_number)
{
  pid_t pid = fork();
  if (pid == 0) {
    if (signal_number) {
      // An ignored signal stays ignored across fork, so the default action is restored first. For
      // SIGKILL this call fails without harm, as that signal cannot be ignored.
      signal(signal_number, SIG_DFL);
      kill(getpid(), signal_number);
    }
    // Reached when no signal was asked for. _exit rather than exit, so the child neither runs the
    // test program's exit handlers nor flushes its copied stdio buffers.
    _exit(exit_status);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

TEST(ChildExitCode, FoldsExitStatusesAndSignals)
{
  struct exit_case {
    int exit_status;
    int signal_number;
    // Statuses up to 128 pass unchanged and larger ones fold to 128, so 200 gives 128. Death by a
    // signal gives 128 plus its number: 9 gives 137 and 15 gives 143.
    int expected;
  } const cases[] = {
      {0, 0, 0},     {3, 0, 3},     {127, 0, 127}, {128, 0, 128},
      {200, 0, 128}, {255, 0, 128}, {0, 9, 137},   {0, 15, 143},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE("exit " + std::to_string(c.exit_status) + " signal " +
                 std::to_string(c.signal_number));
    EXPECT_EQ(child_exit_code(status_of_child(c.exit_status, c.signal_number)), c.expected);
  }
}

// Splits text in a heap block of exactly len + 1 bytes, into exactly the
// slots the bound promises, so that the sanitizer sees any overrun.
std::vector<std::string> split(std::string const &text)
{
  std::unique_ptr<char[]> data(new char[text.size() + 1]);
  // The extra last byte stays uninitialised, so "a" comes out as a proper string only if
  // catalogue_split writes the terminator there itself.
  memcpy(data.get(), text.data(), text.size());
  size_t slot_count = catalogue_slot_count(text.size());
  std::unique_ptr<char const *[]> entries(new char const *[slot_count]);
  size_t count = catalogue_split(data.get(), text.size(), entries.get());
  // Strictly less, because the null pointer that ends the list needs a slot as well: the three
  // names of "a\nb\nc" take four.
  EXPECT_LT(count, slot_count);
  EXPECT_EQ(entries[count], nullptr);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    // Names point into the collected bytes, they are not copies.
    EXPECT_GE(entries[i], data.get());
    // The bound leaves out the terminator byte, so an empty name made up at the very end of the
    // text would fail here.
    EXPECT_LT(entries[i], data.get() + text.size());
    // Copied while the block is still alive; data is released when the function returns.
    names.emplace_back(entries[i]);
  }
  return names;
}

TEST(CatalogueSplit, OneNamePerNonEmptyLine)
{
  using names = std::vector<std::string>;
  struct split_case {
    // Rows with NUL bytes give an explicit length, since a string built from the bare literal
    // would stop at the first NUL. In "x\0y\nz" the five bytes make two lines, and just "z"
    // survives.
    std::string text;
    names expected;
  } const cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"\n", {}},
      {"\n\n\n", {}},
      {"a\n\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"\na\n", {"a"}},
      {"a\na\n", {"a", "a"}},
      {"tab\t\ncr\r\n blank \n", {"tab\t", "cr\r", " blank "}},
      // The densest text the slot bound allows, with and without newline.
      {"a\nb\nc", {"a", "b", "c"}},
      {"a\nb\nc\n", {"a", "b", "c"}},
      // A line holding a NUL byte is no name, wherever the NUL is.
      {std::string("x\0y\nz", 5), {"z"}},
      {std::string("\0\na\n\0", 5), {"a"}},
      {std::string("a\nb\0", 4), {"a"}},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(split(c.text), c.expected);
  }
}

// Collects what a child writes into a pipe, in small uneven pieces with
// pauses between them.
std::string collect_from_writer(std::string const &text, int pause_us)
{
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    for (size_t at = 0; at < text.size();) {
      // The sizes follow from the position: 1000 bytes at 0, 1223 at 1000, 1669 at 2223. Piece
      // ends thus fall in the middle of names, and no piece exceeds 1776 bytes.
      size_t piece = std::min<size_t>(text.size() - at, 1000 + at % 777);
      // Interval timers are not inherited by fork, so the alarms of the signal test hit the
      // parent's reads and not this write or the pause after it.
      if (write(fds[1], text.data() + at, piece) != static_cast<ssize_t>(piece)) _exit(1);
      at += piece;
      if (pause_us) usleep(pause_us);
    }
    _exit(0);
  }
  // The parent's copy of the write end must go before collecting: while it is open the pipe never
  // reports end of file, and the read would wait forever.
  close(fds[1]);
  stralloc output = STRALLOC_ZERO;
  catalogue_collect(fds[0], &output);
  close(fds[0]);
  int status = 0;
  // Waiting comes after collecting. A writer with more text than the pipe holds blocks until
  // somebody reads, so the other order could hang both processes.
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  // In a stralloc, a is the allocated size and len the used part. The spare byte matters because
  // catalogue_split is handed len + 1 bytes in these tests.
  EXPECT_GT(output.a, output.len);  // room for the terminating NUL
  std::string collected(output.s ? output.s : "", output.len);
  stralloc_free(&output);
  return collected;
}

std::string many_names(int count)
{
  std::string text;
  for (int i = 0; i < count; ++i) text += "service-" + std::to_string(i) + "\n";
  return text;
}

TEST(CatalogueCollect, JoinsChunksBeyondOneRead)
{
  std::string text = many_names(3000);  // about 40 KiB
  text += "last-without-newline";
  ASSERT_EQ(collect_from_writer(text, 0), text);
  std::vector<std::string> names = split(text);
  // ASSERT, not EXPECT, because the lines below index up to 3000 and a shorter list would be read
  // out of bounds. The 3000 generated lines plus the unterminated one make 3001.
  ASSERT_EQ(names.size(), 3001u);
  EXPECT_EQ(names[0], "service-0");
  EXPECT_EQ(names[2999], "service-2999");
  EXPECT_EQ(names[3000], "last-without-newline");
}

// Stored by the signal handler and read by the test, hence volatile sig_atomic_t, the type that
// allows this.
volatile sig_atomic_t alarms_seen = 0;
void count_alarm(int) { alarms_seen = alarms_seen + 1; }

TEST(CatalogueCollect, RetriesReadsInterruptedBySignals)
{
  struct sigaction action = {};
  action.sa_handler = count_alarm;  // no SA_RESTART: blocked reads fail with EINTR
  struct sigaction previous = {};
  // The handler has to be in place before the timer starts, since the default action of SIGALRM
  // ends the process.
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  // Both the repeat interval and the first delay are 1000 microseconds, so an alarm comes about
  // every millisecond.
  struct itimerval every_ms = {{0, 1000}, {0, 1000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_ms, nullptr), 0);
  alarms_seen = 0;

  std::string text = many_names(2000);
  // The 2000 names are 24890 bytes, which takes at least 15 pieces. With 3 ms after each, the
  // reader spends some 45 ms mostly blocked while alarms arrive every millisecond.
  std::string collected = collect_from_writer(text, 3000);

  struct itimerval stop = {};
  // The timer stops before the old handler returns; a late alarm under the default action would
  // kill the test program.
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  // Without a single alarm the comparison below would prove nothing about interrupted reads.
  EXPECT_GT(alarms_seen, 0);
  EXPECT_EQ(collected, text);
}

TEST(CatalogueCollectDeathTest, FailedReadIsFatal)
{
  // A directory can be opened for reading, but read() on it fails with EISDIR, which gives a
  // dependable error that is not EINTR.
  int directory = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  stralloc output = STRALLOC_ZERO;
  // The call runs in a child process that inherits the descriptor, so its exit does not end the
  // test program. The pattern is anchored at both ends, so additional output fails too.
  EXPECT_EXIT(catalogue_collect(directory, &output), testing::ExitedWithCode(111),
              "^pellworth: fatal: unable to read tolvex listall output: Is a directory\n$");
  close(directory);
}

// Parses {"tavrel", args...} afresh; returns the operands.
std::vector<std::string> parse(std::vector<std::string> args, command_line_outcome *outcome,
                               command_line *line)
{
  args.insert(args.begin(), "tavrel");
  std::vector<char *> argv;
  // The pointers lead into the strings of args, so they are taken after the insertion above, which
  // may move those strings.
  for (auto &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // In glibc, 0 restarts the whole scan, including the place inside a cluster such as "-qn20" and
  // the look at POSIXLY_CORRECT; 1 would reset just the index.
  optind = 0;
  opterr = 0;
  // dry_run is a global that an earlier parse may have set, so each parse starts from zero.
  dry_run = 0;
  *line = {};
  *outcome = command_line_parse(static_cast<int>(args.size()), argv.data(), line);
  std::vector<std::string> operands;
  // For help and version the result stays empty, whatever operands were given.
  if (*outcome == command_line_run) {
    // Copied into strings because the operands point into args, which dies on return.
    for (int i = 0; i < line->operand_count; ++i) operands.emplace_back(line->operands[i]);
    EXPECT_EQ(line->operands[line->operand_count], nullptr);
  }
  // The array is released here for every outcome; the reset above leaves a null pointer if none
  // was allocated. Callers must not touch line->operands afterwards, while the other fields stay
  // usable.
  free(line->operands);
  return operands;
}

std::vector<std::string> words(std::string const &text)
{
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The options that name a system, by the long name that reports them.
std::string other_system_of(std::string const &option)
{
  // The result is the long name even for a short letter, and empty for an option that names no
  // other system.
  for (std::string name : {"root", "host", "machine", "user", "global"})
    if (option == name) return name;
  if (option == "H") return "host";
  if (option == "M") return "machine";
  return "";
}

TEST(CommandLine, EveryOptionTakesItsArgumentOrNone)
{
  std::vector<std::string> const taking_argument = words(
      "type property job-mode root kill-who signal host machine lines output state preset-mode "
      "boot-loader-menu boot-loader-entry message what reboot-argument");
  std::vector<std::string> const taking_none = words(
      "all reverse after before show-types failed full fail irreversible ignore-dependencies "
      "ignore-inhibitors value user system global wait no-block no-legend no-pager no-wall quiet "
      "force no-reload no-ask-password runtime plain recursive with-dependencies firmware-setup "
      "now show-transaction");
  // The counts guard the word lists against a name lost or added by accident.
  ASSERT_EQ(taking_argument.size(), 17u);
  ASSERT_EQ(taking_none.size(), 31u);  // with help, version and dry-run: 34
  struct option_form {
    std::string option;  // long name or short letter
    std::vector<std::string> words;
  };
  std::vector<option_form> forms;
  for (auto const &name : taking_argument) {
    // If the parser missed that the option takes an argument, "value" would turn up as the first
    // operand.
    forms.push_back({name, {"--" + name, "value", "start", "u"}});
    forms.push_back({name, {"start", "--" + name + "=value", "u"}});
  }
  // Here the opposite mistake shows: an option that wrongly took an argument would swallow "u" and
  // leave just "start".
  for (auto const &name : taking_none) forms.push_back({name, {"start", "--" + name, "u"}});
  for (char letter : std::string("tpPsHMno")) {
    std::string option(1, letter);
    forms.push_back({option, {"-" + option, "value", "start", "u"}});
    forms.push_back({option, {"start", "-" + option + "value", "u"}});
  }
  for (char letter : std::string("alqfiTr")) {
    std::string option(1, letter);
    forms.push_back({option, {"start", "-" + option, "u"}});
  }
  for (auto const &form : forms) {
    SCOPED_TRACE(testing::PrintToString(form.words));
    command_line_outcome outcome;
    command_line line;
    auto operands = parse(form.words, &outcome, &line);
    EXPECT_EQ(outcome, command_line_run);
    EXPECT_EQ(operands, (std::vector<std::string>{"start", "u"}));
    std::string other = other_system_of(form.option);
    // With a single option exactly one of the two reports is made: "--type value" sets ignored,
    // "--host value" sets other_system to "host" and leaves ignored false.
    EXPECT_EQ(line.ignored, other.empty());
    EXPECT_EQ(line.other_system ? line.other_system : "", other);
  }
}

TEST(CommandLine, ActingOptionsAndErrors)
{
  struct parse_case {
    std::vector<std::string> args;
    command_line_outcome outcome;
    // Set when an option was accepted or rejected without effect. "--dry-run=yes" lands here with
    // dry_run 0, since that option takes no argument, whereas the abbreviation "--dry" acts.
    bool ignored;
    int dry_run;
    std::vector<std::string> operands;
  } const cases[] = {
      {{"restart", "--dry-run", "a"}, command_line_run, false, 1, {"restart", "a"}},
      {{"--dry", "restart"}, command_line_run, false, 1, {"restart"}},
      {{"--dry-run=yes", "restart"}, command_line_run, true, 0, {"restart"}},
      {{"--no", "restart"}, command_line_run, true, 0, {"restart"}},  // ambiguous
      {{"--bogus", "-Z", "restart"}, command_line_run, true, 0, {"restart"}},
      {{"restart", "-t"}, command_line_run, true, 0, {"restart"}},  // missing argument
      {{"-P", "x", "-tservice", "restart"}, command_line_run, true, 0, {"restart"}},
      {{"-n", "20", "restart", "a"}, command_line_run, true, 0, {"restart", "a"}},
      {{"-qn20", "restart", "-fiTr", "a"}, command_line_run, true, 0, {"restart", "a"}},
      {{"restart", "-s", "9", "a", "-o", "json"}, command_line_run, true, 0, {"restart", "a"}},
      {{"--root=/", "--", "-h", "x"}, command_line_run, true, 0, {"-h", "x"}},
      {{"a", "--", "b", "--", "c"}, command_line_run, false, 0, {"a", "b", "--", "c"}},
      {{"restart", "a", "--help", "--version"}, command_line_help, false, 0, {}},
      {{"--quiet", "--version", "--help"}, command_line_version, true, 0, {}},
      {{"-qh"}, command_line_help, true, 0, {}},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    command_line_outcome outcome;
    command_line line;
    auto operands = parse(c.args, &outcome, &line);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(dry_run, c.dry_run);
    // The ignored and operands columns of the help and version rows are not compared. Where both
    // options appear, the first one decides the outcome.
    if (outcome != command_line_run) continue;
    EXPECT_EQ(line.ignored, c.ignored);
    EXPECT_EQ(line.other_system, nullptr);
    EXPECT_EQ(operands, c.operands);
  }
}

// Whatever POSIXLY_CORRECT says, operands do not end the options.
TEST(CommandLine, PosixlyCorrectChangesNothing)
{
  // With this variable set, getopt_long by default stops at the first operand. The options after
  // "foo" must still count, and parse makes getopt read the variable anew.
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  command_line_outcome outcome;
  command_line line;
  auto operands = parse({"restart", "foo", "--dry-run", "-q"}, &outcome, &line);
  EXPECT_EQ(outcome, command_line_run);
  EXPECT_EQ(dry_run, 1);
  EXPECT_TRUE(line.ignored);
  EXPECT_EQ(operands, (std::vector<std::string>{"restart", "foo"}));
  parse({"restart", "foo", "--help"}, &outcome, &line);
  EXPECT_EQ(outcome, command_line_help);
  // Later tests share this environment. The checks above are EXPECTs, so a failed one still
  // reaches this line.
  unsetenv("POSIXLY_CORRECT");
}

TEST(CommandLine, WhichSystemTheOptionsName)
{
  // Paths that resolve to the root directory, an empty root and the machine ".host" mean this
  // system. If several options name another one, the first wins: "-Hother" before "--user" gives
  // "host".
  struct system_case {
    std::vector<std::string> args;
    std::string other_system;  // empty: only this system is named
    // Independent of other_system: in the row with "--root=/" and "-Hother" the first option sets
    // this and the second sets the name.
    bool ignored;
  } const cases[] = {
      {{"--root=/"}, "", true},
      {{"--root", "//"}, "", true},
      {{"--root="}, "", true},
      {{"--root", ""}, "", true},
      {{"--root=/usr/.."}, "", true},
      {{"--root=///./"}, "", true},
      {{"--root=/srv/target"}, "root", false},
      {{"--root=/usr"}, "root", false},
      {{"--root=no-such-dir-kc"}, "root", false},
      {{"--ro=/srv"}, "root", false},
      {{"-M", ".host"}, "", true},
      {{"--machine=.host"}, "", true},
      {{"-M.hosts"}, "machine", false},
      {{"--machine=1000@"}, "machine", false},
      {{"-H", "localhost"}, "host", false},
      {{"--glob"}, "global", false},
      {{"--system"}, "", true},
      {{"--system", "--user"}, "user", true},
      {{"--root=/", "-Hother", "--user"}, "host", true},
      {{"-M", ".host", "--global", "--machine=x"}, "global", true},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"stop", "u"});
    command_line_outcome outcome;
    command_line line;
    auto operands = parse(args, &outcome, &line);
    EXPECT_EQ(outcome, command_line_run);
    EXPECT_EQ(operands, (std::vector<std::string>{"stop", "u"}));
    EXPECT_EQ(line.other_system ? line.other_system : "", c.other_system);
    EXPECT_EQ(line.ignored, c.ignored);
  }
}

TEST(UnitNameCut, OnlyTheLastServiceSuffixIsCut)
{
  struct cut_case {
    char const *arg;
    bool kept;
    // Length of the name without its suffix, checked for kept rows: "foo.service.service" has 19
    // bytes, less 8 leaves 11. The bare ".service" is kept with length 0.
    size_t name_len;
  } const cases[] = {
      {"foo", true, 3},           {"foo.service", true, 3},
      {"a.b.service", true, 3},   {"foo.service.service", true, 11},
      {".service", true, 0},      {"", true, 0},
      {"foo.timer", false, 0},    {"a.b", false, 0},
      {"foo.", false, 0},         {"foo.Service", false, 0},
      {"foo.service ", false, 0}, {"foo.services", false, 0},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.arg);
    // No row expects 999, so a kept name whose length was not stored is noticed.
    size_t name_len = 999;
    EXPECT_EQ(unit_name_cut(c.arg, &name_len), c.kept);
    if (c.kept) EXPECT_EQ(name_len, c.name_len);
  }
}

struct filter_result {
  std::vector<std::string> kept;
  std::string info;
  std::vector<bool> is_argument;  // per kept name: the argument itself, not a copy
};

filter_result filter(std::vector<char const *> args, std::vector<char const *> catalogue)
{
  // unit_filter finds the end of both lists by a null pointer. The vectors are passed by value, so
  // the caller's stay unchanged.
  args.push_back(nullptr);
  catalogue.push_back(nullptr);
  testing::internal::CaptureStderr();
  char const **units = unit_filter("restart", args.data(), catalogue.data());
  // Reading the captured text also ends the capture, so messages from later checks reach the real
  // standard error again.
  filter_result result{{}, testing::internal::GetCapturedStderr(), {}};
  for (char const **unit = units; *unit; ++unit) {
    result.kept.emplace_back(*unit);
    // This compares addresses, not text, which tells an argument passed through from a fresh copy
    // with equal characters.
    bool is_argument = std::find(args.begin(), args.end(), *unit) != args.end();
    result.is_argument.push_back(is_argument);
    // Copies are freed one by one, after their text was saved above; arguments still belong to the
    // caller.
    if (!is_argument) free(const_cast<char *>(*unit));
  }
  free(units);
  return result;
}

std::string skipped(std::string const &name)
{
  return "pellworth: info: tavrel restart " + name + ": skipped, not known to korrel\n";
}

TEST(UnitFilter, ExactCaseSensitiveMatchesInArgumentOrder)
{
  std::vector<char const *> catalogue = {"foo", "bar", "a.b", "cr\r", "foo.service", "foo"};
  filter_result r = filter({"bar", "Foo", "fo", "foo.service", "foo", "foox", "bar", "a.b.service",
                            "x.timer", "cr", "foo.service.service", "a.b"},
                           catalogue);
  // Repeated arguments stay repeated, but the second "foo" in the catalogue adds nothing.
  // "foo.service.service" loses one suffix and matches the listed "foo.service".
  EXPECT_EQ(r.kept, (std::vector<std::string>{"bar", "foo", "foo", "bar", "a.b", "foo.service"}));
  // "x.timer" and the bare "a.b" are dropped without a message, because unit_name_cut rejects them
  // before any lookup. "cr" is reported, as it differs from "cr\r".
  EXPECT_EQ(r.info, skipped("Foo") + skipped("fo") + skipped("foox") + skipped("cr"));
}

TEST(UnitFilter, NamesAreTheArgumentsUnlessASuffixWasCut)
{
  filter_result r = filter({"foo", "foo.service", "a.b.service"}, {"foo", "a.b"});
  EXPECT_EQ(r.kept, (std::vector<std::string>{"foo", "foo", "a.b"}));
  // Cutting the suffix needs a new string, so the two names from ".service" arguments are copies.
  EXPECT_EQ(r.is_argument, (std::vector<bool>{true, false, false}));
}

TEST(UnitFilter, EmptyNamesAndEmptyCatalogue)
{
  filter_result none = filter({".service", "foo", "x.socket"}, {});
  EXPECT_TRUE(none.kept.empty());
  // The message shows the name after the cut, so ".service" is reported as an empty name, and
  // "x.socket" is not reported.
  EXPECT_EQ(none.info, skipped("") + skipped("foo"));
  // The comparison is exact for the empty name too.
  filter_result empty_listed = filter({".service", "", "foo"}, {"foo", ""});
  EXPECT_EQ(empty_listed.kept, (std::vector<std::string>{"", "", "foo"}));
  EXPECT_EQ(empty_listed.info, "");
}

TEST(UnitFilter, AgreesWithAPlainScanOnALargeMix)
{
  // The fixed seed gives the same mix in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> catalogue_names, arg_names;
  for (int i = 0; i < 20000; ++i) catalogue_names.push_back("s" + std::to_string(random() % 30000));
  for (int i = 0; i < 5000; ++i) {
    // Arguments are drawn from 40000 numbers and catalogue names from 30000, so both hits and
    // misses are plentiful.
    std::string name = "s" + std::to_string(random() % 40000);
    switch (random() % 4) {
      case 0:
        name += ".service";
        break;
      case 1:
        // Catalogue names start with a small "s", so these arguments must all be skipped.
        name[0] = 'S';
        break;
      default:
        break;
    }
    arg_names.push_back(name);
  }
  std::vector<char const *> catalogue, args;
  // Pointers are taken once the name vectors are complete, as growing them could move the strings.
  for (auto const &name : catalogue_names) catalogue.push_back(name.c_str());
  for (auto const &name : arg_names) args.push_back(name.c_str());

  std::set<std::string> const listed(catalogue_names.begin(), catalogue_names.end());
  std::vector<std::string> expected_kept;
  std::string expected_info;
  for (std::string name : arg_names) {
    // The generated names contain no dot except in ".service", so this plain cut is enough and
    // rejected suffixes need no model here.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".service") == 0)
      name.resize(name.size() - 8);
    if (listed.count(name))
      expected_kept.push_back(name);
    else
      expected_info += skipped(name);
  }
  filter_result r = filter(args, catalogue);
  // Comparing whole sequences checks the order and the repeats as well as the choice of names.
  EXPECT_EQ(r.kept, expected_kept);
  EXPECT_EQ(r.info, expected_info);
}

}  // namespace
