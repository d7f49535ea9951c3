// End-to-end tests of tarnlight against the real kernel. Every case that
// looks at links moves the test process into a network namespace of its own
// first (ctest runs each case as its own process), so names never clash
// under ctest -j and the namespace and its veth links vanish with the
// process, whatever the outcome.
#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"

namespace
{

std::string const usage =
    "tarnlight: usage: tarnlight [ -u | -d ] [ -o ] [ -t timeout ] [ -k kbufsize ] mask "
    "interface...\n";
std::string const timed_out = "tarnlight: fatal: timed out\n";
// The line that a time-out writes, before timed_out, for an awaited name
// that does not meet the condition, and the words of its state.
std::string unmet(std::string const &name, std::string const &words)
{
  return "tarnlight: info: " + name + ": " + words + "\n";
}
std::string const absent = "does not exist";
std::string const down_only = "exists, down, not running";
std::string const up_only = "exists, up, not running";
std::string const up_running = "exists, up, running";
std::string const fifteen = "kcfifteenchars5";   // the longest name Linux allows
std::string const sixteen = "kcsixteenchars16";  // one too long
std::string const pair_ab = "ip link add kcA type veth peer name kcB";
std::string const pair_cd = "ip link add kcC type veth peer name kcD";
std::string const up_a = "ip link set kcA up";
std::string const up_b = "ip link set kcB up";
// The words that a time-out's line adds for each address bit.
std::string const ipv4 = ", IPv4 address";
std::string const no_ipv4 = ", no IPv4 address";
std::string const no_global = ", no global IPv6 address";
std::string const no_link_local = ", no link-local IPv6 address";
std::string const addr4_a = "ip addr add 10.1.0.1/24 dev kcA";
std::string const addr6_a = "ip addr add 2001:db8::1/64 dev kcA";

// Shell loop until a link's operational state is up. The kernel sets
// IFF_RUNNING from its carrier with a delay of up to a second, so a set-up
// that needs a running link waits for it (for at most 5 s).
std::string until_running(std::string const &name)
{
  return "i=0; until ip -o link show " + name +
         " | grep -q 'state UP'; do i=$((i+1)); [ $i -lt 500 ] || exit 1; sleep 0.01; done";
}

// Time for a run that must end at once, or a wait that must end after the
// change that completes it. A passing run never waits for it, so it is far
// above what the work takes even on a machine whose every core is busy or in
// a sanitizer build, and only a hang reaches it.
int const end_bound_ms = 60000;

// Time for one step of ip calls, a batch of thousands of link changes among
// them: on a busy machine, where other namespaces contend for the kernel's
// lock of the link tables, such a batch has taken 20 s.
int const step_bound_ms = 240000;

std::vector<std::string> tarnlight(std::vector<std::string> const &args,
                                   std::vector<std::string> const &prefix = {})
{
  std::vector<std::string> argv = prefix;
  argv.push_back(kc::program_path("tarnlight"));
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

kc::run_options bounded_run()
{
  kc::run_options options;
  options.timeout_ms = end_bound_ms;
  return options;
}

// A run that waits while a case changes links, with its output read once it
// ends; it is killed when the case is over, if it still runs.
kc::child start_waiting(std::vector<std::string> const &argv)
{
  kc::run_options options;
  options.in = kc::stream::null;
  return kc::start(argv, options);
}

std::string joined(std::vector<std::string> const &args)
{
  std::string s;
  for (auto const &a : args) s += (s.empty() ? "" : " ") + ("'" + a + "'");
  return s;
}

// Runs shell commands (ip calls) in the test's namespace; empty is a no-op.
void sh(std::string const &commands)
{
  if (commands.empty()) return;
  kc::run_options options;
  options.timeout_ms = step_bound_ms;
  kc::run_result r = kc::run({"sh", "-c", commands}, options);
  EXPECT_EQ(r.exit_code, 0) << commands << ": " << r.err;
}

// Why this process cannot get a private network namespace, or "".
std::string enter_private_namespace()
{
  if (geteuid() != 0) return "needs root to create a network namespace and veth links";
  if (unshare(CLONE_NEWNET) != 0) {
    return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
  }
  return "";
}

class TarnlightLinks : public ::testing::Test
{
 protected:
  void SetUp() override
  {
    std::string why = enter_private_namespace();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

struct outcome_case {
  std::vector<std::string> args;
  int code;
  std::string err;
  std::string out = {};  // the name that -o gives, and its newline
};

// Runs a case that ends at once and checks its exit status and output.
void expect_outcome(outcome_case const &c)
{
  SCOPED_TRACE("tarnlight " + joined(c.args));
  kc::run_result r = kc::run(tarnlight(c.args), bounded_run());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, c.code);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, c.out);
}

// Usage and operand errors end the run before any wait; they need no
// privilege and change nothing, so they run wherever the suite runs.
TEST(TarnlightCommandLine, UsageAndOperandErrors)
{
  std::string const too_long = "tarnlight: fatal: interface name too long: ";
  outcome_case const cases[] = {
      {{}, 100, usage},
      {{"3"}, 100, usage},
      {{"x3"}, 100, usage},  // too few operands is found before the mask is read
      {{"-d", "1"}, 100, usage},
      {{"-x", "3", "lo"}, 100, usage},
      {{"-t"}, 100, usage},
      {{"-k"}, 100, usage},
      {{"-o"}, 100, usage},
      {{"-o", "1"}, 100, usage},
      {{"-o", "-o", "-d"}, 100, usage},
      {{"-o", "x3", "lo"}, 100, "tarnlight: fatal: invalid mask: x3\n"},
      {{"-t", "abc", "3", "lo"}, 100, usage},
      {{"-k", "abc", "3", "lo"}, 100, usage},
      {{"-k", "", "3", "lo"}, 100, usage},
      {{"-t", "-5", "3", "lo"}, 100, usage},
      {{"x3", "lo"}, 100, "tarnlight: fatal: invalid mask: x3\n"},
      {{"", "lo"}, 100, "tarnlight: fatal: invalid mask: \n"},
      {{"-d", "+3", "lo"}, 100, "tarnlight: fatal: invalid mask: +3\n"},
      {{"1", "lo", sixteen}, 100, too_long + sixteen + "\n"},
      {{"-d", "1", sixteen, "lo"}, 100, too_long + sixteen + "\n"},
      {{"-d", "1", fifteen, sixteen + "xyz"}, 100, too_long + sixteen + "xyz\n"},
      // Numbers whose leading digits do not fit in 32 bits are refused, not
      // cut to the digits that fit.
      {{"-t", "4294967296", "3", "lo"}, 100, usage},
      {{"-t", "5000000000", "3", "lo"}, 100, usage},
      {{"-t", "00000000004294967296ms", "3", "lo"}, 100, usage},
      {{"-k", "99999999999", "3", "lo"}, 100, usage},
      {{"99999999999", "lo"}, 100, "tarnlight: fatal: invalid mask: 99999999999\n"},
      {{"-d", "4294967296x", "lo"}, 100, "tarnlight: fatal: invalid mask: 4294967296x\n"},
      // The mask is digits and nothing else: read as its leading digits, 0x3
      // would be 0, which holds at once, and 3x or 3.5 another mask than the
      // one meant.
      {{"0x3", "lo"}, 100, "tarnlight: fatal: invalid mask: 0x3\n"},
      {{"-d", "0x3", "lo"}, 100, "tarnlight: fatal: invalid mask: 0x3\n"},
      {{"3x", "lo"}, 100, "tarnlight: fatal: invalid mask: 3x\n"},
      {{"1x", "lo"}, 100, "tarnlight: fatal: invalid mask: 1x\n"},
      {{"3.5", "lo"}, 100, "tarnlight: fatal: invalid mask: 3.5\n"},
      {{"3 ", "lo"}, 100, "tarnlight: fatal: invalid mask: 3 \n"},
      {{"-d", "4294967295ms", "lo"}, 100, "tarnlight: fatal: invalid mask: 4294967295ms\n"},
      // A time-out is digits, with or without "ms" after them, and a buffer
      // size digits alone: read as their leading digits, the first four
      // would be 0, a wait without end, the next one 10 ms, and the sizes
      // 128 and 65536 bytes.
      {{"-t", "0.5", "3", "lo"}, 100, usage},
      {{"-t", "0,5", "3", "lo"}, 100, usage},
      {{"-t", "0x1F4", "3", "lo"}, 100, usage},
      {{"-t", "0s", "3", "lo"}, 100, usage},
      {{"-t", "10s", "3", "lo"}, 100, usage},
      {{"-k", "128k", "3", "lo"}, 100, usage},
      {{"-k", "65536k", "1", "lo"}, 100, usage},
      {{"-t", "250m", "3", "lo"}, 100, usage},
      {{"-t", "ms", "3", "lo"}, 100, usage},
      // Options end at the first operand: one put after the operands, or a
      // "--" there, would be a wait without end for an interface of that
      // name. It is refused before any name is probed or checked.
      {{"1", "lo", "-t", "100"}, 100, usage},
      {{"1", "lo", "-d"}, 100, usage},
      {{"1", "--", "lo"}, 100, usage},
      {{"-d", "1", "kcnone", "-"}, 100, usage},
      {{"1", sixteen, "-d"}, 100, usage},
      {{"-o", "1", "lo", "-o"}, 100, usage},
  };
  for (auto const &c : cases) expect_outcome(c);
}

// Names that the kernel never gives an interface are refused, one at a time
// as they are reached and after the length test; an earlier valid name is
// probed first.
TEST(TarnlightCommandLine, NamesNoInterfaceCanHave)
{
  std::string const invalid = "tarnlight: fatal: invalid interface name: ";
  std::string const bad_names[] = {
      "",
      ".",
      "..",
      "a b",
      "a/b",
      "x0:1",
      "a\tb",
      "a\nb",
      "a\vb",
      "a\fb",
      "a\rb",
      " lo",
      "lo ",
      "/",
      ":",
      "a\xa0"
      "b",
  };
  for (std::string const &name : bad_names) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"3", name}, {"-d", "1", name}, {"-d", "1", "lo", name, "kcB"}}) {
      expect_outcome({args, 100, invalid + name + "\n"});
    }
  }
  std::string const too_long = "tarnlight: fatal: interface name too long: ";
  outcome_case const order_cases[] = {
      {{"3", "a:b", sixteen}, 100, invalid + "a:b\n"},
      {{"3", sixteen, "a:b"}, 100, too_long + sixteen + "\n"},
      {{"3", "kc sixteen chars", "lo"}, 100, too_long + "kc sixteen chars\n"},
      {{"-d", "1", "kc.fine-name_0", "..."}, 0, ""},  // only "." and ".." are refused
      // With -o too, every name is checked, though an earlier one holds.
      {{"-o", "1", "lo", "a:b"}, 100, invalid + "a:b\n"},
      {{"-o", "0", "lo", sixteen}, 100, too_long + sixteen + "\n"},
  };
  for (auto const &c : order_cases) expect_outcome(c);
}

// Runs whose condition holds at start-up end with 0 at once; runs whose
// condition cannot hold end with the time-out, and not before it.
TEST_F(TarnlightLinks, ImmediateResultsAndTimeOuts)
{
  std::string const both_up =
      pair_ab + " && ip link set kcA up && ip link set kcB up && " + until_running("kcA");
  std::string const lo_up = "ip link set lo up";
  std::string const both_running = both_up + " && " + until_running("kcB");
  std::string const lo_and_a_up = lo_up + " && " + pair_ab + " && ip link set kcA up";
  struct case_in_namespace {
    std::string setup;
    outcome_case run;
    long at_least_ms;
  } const cases[] = {
      {"", {{"1", "lo"}, 0, ""}, 0},
      {lo_up, {{"3", "lo"}, 0, ""}, 0},
      {lo_up, {{"7", "lo"}, 0, ""}, 0},
      {both_up, {{"7", "kcA", "kcB"}, 0, ""}, 0},
      {pair_ab + " && ip link set kcA up", {{"3", "kcA"}, 0, ""}, 0},
      {"", {{"-d", "1", "kcnone"}, 0, ""}, 0},
      {"", {{"-d", "6", "lo"}, 0, ""}, 0},
      {"", {{"0", "kcnone"}, 0, ""}, 0},
      {"", {{"-d", "0", "lo"}, 0, ""}, 0},
      {"", {{"-d", "8", "lo"}, 0, ""}, 0},   // lo has no address here
      {"", {{"-d", "64", "lo"}, 0, ""}, 0},  // bits beyond 32 mean nothing in down mode
      {"", {{"-u", "-d", "1", "kcnone"}, 0, ""}, 0},
      {"", {{"-d", "-u", "1", "lo"}, 0, ""}, 0},
      {"", {{"-d", "0001", "kcnone"}, 0, ""}, 0},
      {"", {{"-t", "0", "1", "lo"}, 0, ""}, 0},
      {"", {{"-t", "0ms", "1", "lo"}, 0, ""}, 0},
      {"", {{"-t", "4294967295", "-k", "4294967295", "1", "lo"}, 0, ""}, 0},
      {"", {{"-d", "4294967295", "kcnone"}, 0, ""}, 0},
      {"", {{"-d", "1", fifteen}, 0, ""}, 0},
      // With -o, one line on standard output: the first name in command-line
      // order that meets the condition, not the first in sorted order, nor
      // the first given when it does not meet it.
      {lo_and_a_up, {{"-o", "3", "kcA", "lo"}, 0, "", "kcA\n"}, 0},
      {lo_and_a_up, {{"-o", "3", "lo", "kcA"}, 0, "", "lo\n"}, 0},
      {lo_and_a_up, {{"-o", "3", "kcB", "kcnone", "kcA", "lo"}, 0, "", "kcA\n"}, 0},
      {lo_and_a_up, {{"-o", "3", "kcA", "kcB", "kcA"}, 0, "", "kcA\n"}, 0},
      {"", {{"-o", "-o", "1", "lo"}, 0, "", "lo\n"}, 0},
      {"", {{"-oo", "1", "kcnone", "lo"}, 0, "", "lo\n"}, 0},
      {"", {{"-o", "-d", "1", "lo", "kcnone"}, 0, "", "kcnone\n"}, 0},
      {lo_up, {{"-d", "-o", "2", "lo", fifteen, "kcnone"}, 0, "", fifteen + "\n"}, 0},
      {"", {{"-o", "0", "kcnone", "lo"}, 0, "", "kcnone\n"}, 0},
      {"", {{"-o", "-d", "0", "lo", "kcnone"}, 0, "", "lo\n"}, 0},
      // A time-out lists each name that does not meet the condition, with
      // its state, once, in command-line order.
      {lo_up, {{"-t", "300", "64", "lo"}, 99, unmet("lo", up_running) + timed_out}, 300},
      {lo_up, {{"-t", "300", "71", "lo"}, 99, unmet("lo", up_running) + timed_out}, 300},
      // Bit 8: an IPv4 address of scope global or site, whether the
      // interface is up or down; lo's 127.0.0.1 is of scope host.
      {pair_ab + " && " + addr4_a, {{"9", "kcA"}, 0, ""}, 0},
      {pair_ab + " && ip addr add 10.5.0.1/24 dev kcA scope site", {{"9", "kcA"}, 0, ""}, 0},
      // With -o, the first name that has the address: kcB has none.
      {pair_ab + " && " + addr4_a, {{"-o", "9", "kcB", "kcA"}, 0, "", "kcA\n"}, 0},
      {lo_up + " && ip addr add 10.9.0.1/8 dev lo", {{"15", "lo"}, 0, ""}, 0},
      {pair_ab,
       {{"-t", "300", "9", "kcA"}, 99, unmet("kcA", down_only + no_ipv4) + timed_out},
       300},
      {pair_ab + " && ip addr add 10.1.0.1/24 dev kcA scope host && "
                 "ip addr add 10.4.0.1/24 dev kcA scope link",
       {{"-t", "300", "9", "kcA"}, 99, unmet("kcA", down_only + no_ipv4) + timed_out},
       300},
      {lo_up, {{"-t", "300", "8", "lo"}, 99, unmet("lo", up_running + no_ipv4) + timed_out}, 300},
      {lo_up, {{"-t", "300", "15", "lo"}, 99, unmet("lo", up_running + no_ipv4) + timed_out}, 300},
      {pair_ab, {{"-d", "8", "kcA"}, 0, ""}, 0},
      {pair_ab + " && " + addr4_a,
       {{"-d", "-t", "300", "8", "kcA"}, 99, unmet("kcA", down_only + ipv4) + timed_out},
       300},
      // Bits 16 and 32: an IPv6 address that binds. Without carrier,
      // detection never ends; a nodad one binds on a down interface too, a
      // deprecated one binds, and so does an optimistic one.
      {pair_ab + " && " + up_a + " && " + addr6_a,
       {{"-t", "1000", "16", "kcA"},
        99,
        unmet("kcA", up_only + no_global + " (1 tentative)") + timed_out},
       1000},
      {pair_ab + " && " + addr6_a + " nodad", {{"17", "kcA"}, 0, ""}, 0},
      {pair_ab + " && " + addr6_a + " preferred_lft 0 nodad", {{"16", "kcA"}, 0, ""}, 0},
      {pair_ab + " && " + up_a + " && sysctl -qw net.ipv6.conf.kcA.optimistic_dad=1 && " + addr6_a +
           " optimistic",
       {{"16", "kcA"}, 0, ""},
       0},
      {pair_ab + " && ip addr add fe80::1/64 dev kcA nodad", {{"32", "kcA"}, 0, ""}, 0},
      {pair_ab + " && ip addr add fe80::1/64 dev kcA nodad",
       {{"-t", "300", "48", "kcA"},
        99,
        unmet("kcA", down_only + no_global + ", link-local IPv6 address") + timed_out},
       300},
      {pair_ab + " && " + addr4_a + " && ip addr add fe80::1/64 dev kcA",
       {{"-t", "300", "57", "kcA"},
        99,
        unmet("kcA", down_only + ipv4 + no_global + no_link_local + " (1 tentative)") + timed_out},
       300},
      // Names that do not exist keep the line of a mask without address
      // bits.
      {"", {{"-t", "300", "57", "kcnone"}, 99, unmet("kcnone", absent) + timed_out}, 300},
      {"", {{"-t", "300ms", "3", "lo"}, 99, unmet("lo", down_only) + timed_out}, 300},
      {"", {{"-t", "300", "-u", "-d", "1", "lo"}, 99, unmet("lo", down_only) + timed_out}, 300},
      {"",
       {{"-t", "300", "-d", "-u", "1", "kcnone"}, 99, unmet("kcnone", absent) + timed_out},
       300},
      {lo_up, {{"-t", "300", "3", "lo", "kcnone"}, 99, unmet("kcnone", absent) + timed_out}, 300},
      {both_up,
       {{"-d", "-t", "300", "4", "kcnone", "kcA"}, 99, unmet("kcA", up_running) + timed_out},
       300},
      {lo_up,
       {{"-t", "300", "3", "kcnone2", "lo", "kcnone1", "kcnone2", "lo", "kcnone1"},
        99,
        unmet("kcnone2", absent) + unmet("kcnone1", absent) + timed_out},
       300},
      {both_running,
       {{"-d", "-t", "300", "6", "kcB", "lo", "kcA", "kcB"},
        99,
        unmet("kcB", up_running) + unmet("kcA", up_running) + timed_out},
       300},
      {pair_ab + " && ip link set kcA up",
       {{"-t", "300", "7", "kcB", "kcA", "kcnone"},
        99,
        unmet("kcB", down_only) + unmet("kcA", up_only) + unmet("kcnone", absent) + timed_out},
       300},
      // With -o, a time-out found no name that meets it: every name is
      // listed, and nothing goes to standard output.
      {lo_and_a_up,
       {{"-o", "-t", "300", "7", "kcB", "kcA", "kcnone", "kcA"},
        99,
        unmet("kcB", down_only) + unmet("kcA", up_only) + unmet("kcnone", absent) + timed_out},
       300},
      {lo_up + " && ip link add " + fifteen + " type veth peer name kcB",
       {{"-o", "-d", "-t", "300", "1", "lo", fifteen},
        99,
        unmet("lo", up_running) + unmet(fifteen, down_only) + timed_out},
       300},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE("after [" + c.setup + "]: tarnlight " + joined(c.run.args));
    ASSERT_EQ(enter_private_namespace(), "");
    sh(c.setup);
    kc::run_result r = kc::run(tarnlight(c.run.args), bounded_run());
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.run.code);
    EXPECT_EQ(r.err, c.run.err);
    EXPECT_EQ(r.out, c.run.out);
    EXPECT_GE(r.elapsed_us, c.at_least_ms * 1000);
  }
}

// Every name that a time-out finds unmet is listed, however many there are,
// once each and in command-line order: here one name given 60,000 times,
// then 2,000 others in reverse of their sorted order, each twice. Names that
// no interface has need no namespace.
TEST(TarnlightTimeOut, ListsEveryUnmetNameOnceInCommandLineOrder)
{
  std::vector<std::string> args = {"-t", "0", "0", "kcsame"};
  std::string expected = unmet("kcsame", absent);
  for (int i = 1999; i >= 0; --i) {
    std::string name = "kcn" + std::to_string(i);
    args.insert(args.end(), {name, "kcsame", name});
    expected += unmet(name, absent);
  }
  args.insert(args.end(), 60000 - 2001, "kcsame");
  // The time-out comes after every probe: it is measured from what the
  // 66,001 probes alone take (a run with mask 0), which a busy machine or a
  // sanitizer build stretches as much as the run itself.
  kc::run_result probes = kc::run(tarnlight(args), bounded_run());
  ASSERT_EQ(probes.exit_code, 0) << probes.err;
  args[1] = std::to_string(5 * probes.elapsed_us / 1000 + 1000);
  args[2] = "1";
  kc::run_result r = kc::run(tarnlight(args), bounded_run());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.err, expected + timed_out);
}

// A time-out before the start-up probes reached every name: the names probed
// are listed with their state, the others as not probed, each once, in
// command-line order. Given once, the name whose probe the deadline came
// before has no other copy to list it. A mask of 0 holds whatever the probes
// say, so no time-out cuts them short.
TEST(TarnlightTimeOut, DuringTheProbesListsTheNamesNotReached)
{
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("kcn" + std::to_string(i));
  for (int copies : {1, 2}) {
    SCOPED_TRACE(copies == 1 ? "each name given once" : "each name given twice");
    std::vector<std::string> args = {"-t", "1", "1"};
    for (int copy = 0; copy < copies; ++copy) args.insert(args.end(), names.begin(), names.end());
    kc::run_result r = kc::run(tarnlight(args), bounded_run());
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 99);
    std::string const not_reached = "not probed before the time-out";
    std::string expected;
    size_t probed = 0;
    while (probed < names.size() &&
           r.err.compare(expected.size(), unmet(names[probed], absent).size(),
                         unmet(names[probed], absent)) == 0) {
      expected += unmet(names[probed++], absent);
    }
    EXPECT_LT(probed, names.size()) << "every name was probed within 1 ms";
    for (size_t i = probed; i < names.size(); ++i) expected += unmet(names[i], not_reached);
    EXPECT_EQ(r.err, expected + timed_out);

    args[2] = "0";
    kc::run_result mask_zero = kc::run(tarnlight(args), bounded_run());
    EXPECT_EQ(mask_zero.exit_code, 0);
    EXPECT_EQ(mask_zero.err, "");
  }
}

// The time-out's status is 99 whatever becomes of its lines: with standard
// error closed, on a pipe whose reader is gone (where SIGPIPE at its default
// would end the run), or on a full device.
TEST(TarnlightTimeOut, StatusIs99WhenItsLinesCannotBeWritten)
{
  std::vector<std::string> const args = {"-t", "100", "1", "kcnone1", "kcnone2"};
  struct failing_case {
    char const *what;
    kc::stream err;
    std::vector<std::string> prefix;
  } const cases[] = {
      {"closed", kc::stream::closed, {}},
      {"reader gone", kc::stream::broken, {}},
      {"full device", kc::stream::pipe, {"sh", "-c", "exec \"$0\" \"$@\" 2>/dev/full"}},
  };
  for (failing_case const &c : cases) {
    SCOPED_TRACE(c.what);
    kc::run_options options = bounded_run();
    options.err = c.err;
    kc::run_result r = kc::run(tarnlight(args, c.prefix), options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.err, "");
  }
}

// With -o, the status is 0 once a name meets the condition, whatever becomes
// of the line that names it: with standard output closed, on a pipe whose
// reader is gone (where SIGPIPE at its default would end the run), or on a
// full device. lo exists in every namespace.
TEST(TarnlightOutput, StatusIs0WhenTheNameCannotBeWritten)
{
  struct failing_case {
    char const *what;
    std::vector<std::string> args;
    kc::stream out;
    std::vector<std::string> prefix;
  } const cases[] = {
      {"closed", {"-o", "1", "kcnone", "lo"}, kc::stream::closed, {}},
      {"reader gone", {"-o", "1", "kcnone", "lo"}, kc::stream::broken, {}},
      {"full device",
       {"-o", "1", "kcnone", "lo"},
       kc::stream::pipe,
       {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"}},
      {"mask 0, reader gone", {"-o", "0", "kcnone", "lo"}, kc::stream::broken, {}},
  };
  for (failing_case const &c : cases) {
    SCOPED_TRACE(c.what);
    kc::run_options options = bounded_run();
    options.out = c.out;
    kc::run_result r = kc::run(tarnlight(c.args, c.prefix), options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
  }
}

// The name leaves in one write, so that a reader of a pipe shared with other
// writers never gets it in pieces; without -o nothing is written.
TEST(TarnlightOutput, TheNameLeavesInOneWrite)
{
  if (kc::run({"strace", "-o", "/dev/null", "true"}).exit_code != 0) {
    GTEST_SKIP() << "strace cannot trace here (./run installs it)";
  }
  std::string dir = kc::make_temp_dir();
  std::string const log = dir + "/strace.log";
  struct write_case {
    std::vector<std::string> args;
    std::string out;
    size_t writes;
  } const cases[] = {
      {{"-o", "1", "kcnone", "lo"}, "lo\n", 1},
      {{"-o", "0", fifteen}, fifteen + "\n", 1},
      {{"1", "lo"}, "", 0},
  };
  for (write_case const &c : cases) {
    SCOPED_TRACE("tarnlight " + joined(c.args));
    kc::run_result r = kc::run(
        tarnlight(c.args, {"strace", "-o", log, "-e", "trace=write,writev", "-e", "signal=none"}),
        bounded_run());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    size_t writes = 0;
    std::istringstream lines(kc::read_file(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("write(1,") || line.starts_with("writev(1,")) ++writes;
    }
    EXPECT_EQ(writes, c.writes) << kc::read_file(log);
  }
  kc::remove_tree(dir);
}

// A mask with bit 64, which nothing sets, never holds in up mode, nor does
// bit 8 on lo, whose only address is of scope host: without a time-out (none
// given, 0 or 0ms) the run waits until it is killed.
TEST_F(TarnlightLinks, MaskThatCannotHoldWaitsWithoutLimit)
{
  sh("ip link set lo up");
  for (auto const &args : {std::vector<std::string>{"8", "lo"},
                           {"-t", "0", "15", "lo"},
                           {"-t", "0ms", "8", "lo"},
                           {"64", "lo"},
                           {"-t", "0", "71", "lo"}}) {
    SCOPED_TRACE("tarnlight " + joined(args));
    kc::child waiter = start_waiting(tarnlight(args));
    ASSERT_TRUE(kc::wait_blocked(waiter, "tarnlight", end_bound_ms)) << waiter.result.err;
    EXPECT_FALSE(kc::wait_exit(waiter, 500))
        << "ended with " << waiter.result.exit_code << ": " << waiter.result.err;
  }
}

// A wait that link changes end: set-up before the start, then steps run
// while tarnlight waits. Every step but the last must leave it waiting; the
// last must end it with 0, nothing on standard error, and on standard output
// nothing or, with -o, the name that met the condition.
struct wait_case {
  char const *name;
  std::string setup;
  std::vector<std::string> args;
  std::vector<std::string> steps;
  std::string out = {};
};

void PrintTo(wait_case const &c, std::ostream *os) { *os << c.name; }

class TarnlightWaits : public ::testing::TestWithParam<wait_case>
{
 protected:
  void SetUp() override
  {
    std::string why = enter_private_namespace();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_P(TarnlightWaits, EndsOnlyWhenTheLastChangeCompletesTheCondition)
{
  wait_case const &c = GetParam();
  sh(c.setup);
  ASSERT_FALSE(HasFailure());
  kc::child waiter = start_waiting(tarnlight(c.args));
  ASSERT_TRUE(kc::wait_blocked(waiter, "tarnlight", end_bound_ms))
      << "not waiting: exit " << waiter.result.exit_code << ", " << waiter.result.err;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step: " + c.steps[i]);
    sh(c.steps[i]);
    if (i + 1 < c.steps.size()) {
      EXPECT_FALSE(kc::wait_exit(waiter, 200))
          << "ended early with " << waiter.result.exit_code << ": " << waiter.result.err;
      ASSERT_FALSE(waiter.reaped);
    }
  }
  ASSERT_TRUE(kc::wait_exit(waiter, end_bound_ms)) << "still waiting after the last step";
  EXPECT_EQ(waiter.result.exit_code, 0);
  EXPECT_EQ(waiter.result.err, "");
  EXPECT_EQ(waiter.result.out, c.out);
}

// An interface, up, with n alternative names of 120 characters: every link
// message about it is then longer than 8192 bytes (from about 58).
std::string altname_heavy(std::string const &name, int first, int n)
{
  return "ip link show " + name + " >/dev/null 2>&1 || { ip link add " + name +
         " type veth peer name " + name + "p && ip link set " + name +
         " up; }; x=$(printf '%0110d' 0); for i in $(seq " + std::to_string(first) + " " +
         std::to_string(first + n - 1) + "); do ip link property add dev " + name +
         " altname kcalt${i}$x || exit 1; done";
}

std::string const alt_a = "ip link property add dev kcA altname kcalt";

// kcA and kcB up and running, kcA with a global IPv6 address that detection
// has passed, so that it binds.
std::string const running_with_ipv6 =
    pair_ab + " && " + up_a + " && " + up_b + " && " + until_running("kcA") + " && " + addr6_a +
    " && i=0; while ip -6 addr show dev kcA | grep -q tentative; do i=$((i+1)); "
    "[ $i -lt 500 ] || exit 1; sleep 0.01; done";
std::string const keep_addr_on_down_a = "sysctl -qw net.ipv6.conf.kcA.keep_addr_on_down=1";
std::string const pair_va = "ip link add va type veth peer name vap";
std::string const pair_vd = "ip link add vd type veth peer name vdp";

INSTANTIATE_TEST_SUITE_P(
    Links, TarnlightWaits,
    ::testing::Values(
        wait_case{"ExistsOnceCreated", "", {"1", "kcA"}, {pair_ab}},
        wait_case{"CreatedThenBroughtUp", "", {"3", "kcA"}, {pair_ab, up_a}},
        wait_case{"RunningOnlyOnceThePeerIsUp", pair_ab, {"7", "kcA"}, {up_a, up_b}},
        wait_case{"OtherLinksLeaveItWaiting",
                  pair_ab + " && " + pair_cd,
                  {"3", "kcA"},
                  {"ip link set kcC up", up_b, up_a}},
        wait_case{
            "BroughtDown", pair_ab + " && " + up_a, {"-d", "2", "kcA"}, {"ip link set kcA down"}},
        wait_case{"CarrierLostWhenThePeerGoesDown",
                  pair_ab + " && " + up_a + " && " + up_b + " && " + until_running("kcA"),
                  {"-d", "4", "kcA"},
                  {"ip link set kcB down"}},
        wait_case{"DeletedInDownMode", pair_ab, {"-d", "1", "kcA"}, {"ip link del kcA"}},
        wait_case{"PeerRemovedWithItsPair",
                  pair_ab + " && " + up_a,
                  {"-d", "3", "kcB"},
                  {"ip link del kcA"}},
        wait_case{"TwoInterfaces",
                  pair_ab + " && " + pair_cd,
                  {"3", "kcA", "kcC"},
                  {up_a, "ip link set kcC up"}},
        // One interface falls back while the other is awaited: the test
        // after each event must look at every record again, not only at the
        // ones that were missing before.
        wait_case{"FirstFallsBackWhileTheOtherIsAwaited",
                  pair_ab + " && " + pair_cd + " && " + up_a,
                  {"3", "kcA", "kcC"},
                  {"ip link set kcA down", "ip link set kcC up", up_a}},
        wait_case{"NameGivenTwice",
                  pair_cd + " && ip link set kcC up",
                  {"3", "kcA", "kcC", "kcA"},
                  {pair_ab, up_a}},
        wait_case{"NameGivenTwiceInDownMode",
                  pair_ab + " && " + up_a,
                  {"-d", "2", "kcA", "kcA"},
                  {"ip link set kcA down"}},
        // A sort of the records that skips some leaves them unfound. kcC is
        // made first, so its index is the lower: the order by index is not
        // the order by name either.
        wait_case{"NamesGivenOutOfSortedOrder",
                  pair_cd + " && " + pair_ab,
                  {"3", "kcC", "kcA"},
                  {up_a, "ip link set kcC up"}},
        // A renamed interface is gone under its old name, and whatever later
        // takes the name is followed under it.
        wait_case{
            "RenamedAwayInDownMode", pair_ab, {"-d", "1", "kcA"}, {"ip link set kcA name kcR"}},
        wait_case{"RenamedAwayInUpMode",
                  pair_ab,
                  {"1", "kcA", "kcC"},
                  {"ip link set kcA name kcR", pair_cd, "ip link add kcA type veth peer name kcE"}},
        // Its link messages are longer than 8192 bytes: each is read whole
        // and nothing ends the wait but the awaited interface.
        wait_case{"AltnameHeavyInterfaceNearby",
                  pair_ab + " && " + altname_heavy("kcbig", 10, 60),
                  {"3", "kcA"},
                  {altname_heavy("kcbig", 70, 1), "ip link set kcbig down", up_a}},
        // An interface awaited by an alternative name is followed as under
        // its primary name: through changes that name only the primary, a
        // rename of the primary, and until the alternative name goes.
        wait_case{"AlternativeNameComesUp",
                  pair_ab + " && " + alt_a,
                  {"3", "kcalt"},
                  {"ip link set kcA mtu 1400", up_a}},
        wait_case{"AlternativeNameKeptThroughARename",
                  pair_ab + " && " + alt_a,
                  {"-d", "1", "kcalt"},
                  {"ip link set kcA name kcR", "ip link set kcR mtu 1400", "ip link del kcR"}},
        wait_case{"AlternativeNameRemovedFromAnUpInterface",
                  pair_ab + " && " + up_a + " && " + alt_a,
                  {"-d", "1", "kcalt"},
                  {"ip link set kcA mtu 1400", "ip link property del dev kcA altname kcalt"}},
        wait_case{"AlternativeNameMovedToAnotherInterface",
                  pair_ab + " && " + pair_cd + " && " + alt_a,
                  {"3", "kcalt"},
                  {"ip link set kcC up", "ip link property del dev kcA altname kcalt",
                   "ip link property add dev kcC altname kcalt && ip link set kcC mtu 1400"}},
        // Address bits: an address that binds is awaited, or its end in down
        // mode.
        wait_case{"IPv4AddressAddedWhileWaiting",
                  pair_ab,
                  {"9", "kcA"},
                  {up_a, "ip addr add 10.8.0.1/24 dev kcA scope host",
                   "ip addr add 10.4.0.1/24 dev kcA scope link", addr4_a}},
        wait_case{"IPv4AddressesDeletedInDownMode",
                  pair_ab + " && " + addr4_a + " && ip addr add 10.3.0.1/24 dev kcA",
                  {"-d", "8", "kcA"},
                  {"ip addr del 10.1.0.1/24 dev kcA", "ip addr del 10.3.0.1/24 dev kcA"}},
        // Two point-to-point addresses with one peer are two addresses: the
        // key is the local address, and the peer. (The second is the first's
        // secondary, which the kernel would delete with it.)
        wait_case{"PointToPointAddressesWithOnePeer",
                  pair_ab + " && sysctl -qw net.ipv4.conf.kcA.promote_secondaries=1 && "
                            "ip addr add 10.2.0.1 peer 10.2.0.9 dev kcA && "
                            "ip addr add 10.2.0.2 peer 10.2.0.9 dev kcA",
                  {"-d", "8", "kcA"},
                  {"ip addr del 10.2.0.1 peer 10.2.0.9 dev kcA",
                   "ip addr del 10.2.0.2 peer 10.2.0.9 dev kcA"}},
        wait_case{"AddressesFollowTheIndexOfARename",
                  pair_va + " && " + pair_vd + " && ip addr add 10.1.0.1/24 dev va",
                  {"9", "vn"},
                  {"ip link set vd name vn", "ip link set vn name vd", "ip link set va name vn"}},
        wait_case{"GlobalIPv6OnceDetectionEndsWithCarrier",
                  pair_ab + " && " + up_a + " && " + addr6_a,
                  {"16", "kcA"},
                  {up_b}},
        wait_case{"LinkLocalIPv6OnceDetectionEndsWithCarrier",
                  pair_ab + " && " + up_a,
                  {"32", "kcA"},
                  {up_b}},
        wait_case{"IPv6GoneWhenSetDown",
                  running_with_ipv6,
                  {"-d", "16", "kcA"},
                  {"ip link set kcA down"}},
        wait_case{"IPv6TentativeWhenSetDownKeepingAddresses",
                  running_with_ipv6 + " && " + keep_addr_on_down_a,
                  {"-d", "16", "kcA"},
                  {"ip link set kcA down"}},
        wait_case{
            "CarrierChangesChangeNoAddress",
            running_with_ipv6,
            {"-d", "16", "kcA"},
            {"ip link set kcB down", "ip link set kcB up", "ip addr flush dev kcA scope global"}},
        wait_case{"FifteenCharacterName",
                  "ip link add " + fifteen + " type veth peer name kcB",
                  {"3", fifteen},
                  {"ip link set " + fifteen + " up"}},
        // With -o, the event that makes one name meet the condition ends the
        // wait, whichever place the name has; it is the one named.
        wait_case{"AnyOneTheSecondNameComesUp",
                  pair_ab + " && " + pair_cd,
                  {"-o", "3", "kcA", "kcC"},
                  {up_b, "ip link set kcC up"},
                  "kcC\n"},
        wait_case{"AnyOneCreatedWhileWaiting",
                  pair_ab,
                  {"-o", "3", "kcC", "kcA", "kcnone"},
                  {pair_cd, "ip link set kcD up", "ip link set kcC up"},
                  "kcC\n"},
        wait_case{"AnyOneInDownMode",
                  pair_ab + " && " + pair_cd + " && " + up_a + " && ip link set kcC up",
                  {"-o", "-d", "2", "kcA", "kcC"},
                  {"ip link set kcB down", "ip link set kcC down"},
                  "kcC\n"},
        wait_case{"AnyOneDeletedInDownMode",
                  pair_ab + " && " + pair_cd,
                  {"-d", "-o", "1", "kcA", "kcC"},
                  {"ip link set kcC up", "ip link del kcC"},
                  "kcC\n"}),
    [](::testing::TestParamInfo<wait_case> const &info) { return std::string(info.param.name); });

// Link messages that do not end a record's interface leave its state as it
// was, while tarnlight waits through a stream of them: a bridge's port
// messages (family AF_BRIDGE, a DELLINK among them) as kcA joins and leaves
// kcbr over and over, and changes that name only the primary name of an
// interface awaited by its alternative name.
TEST_F(TarnlightLinks, MessagesThatDoNotEndTheInterfaceLeaveItsState)
{
  std::string const bridge = pair_ab + " && " + up_a + " && ip link add kcbr type bridge";
  std::string const join_and_leave =
      "while :; do ip link set dev kcA master kcbr; ip link set dev kcA nomaster; done";
  std::string const mtu_changes =
      "while :; do ip link set kcA mtu 1400; ip link set kcA mtu 1500; done";
  struct stream_case {
    std::string setup;
    std::string stream;  // runs, over and over, while tarnlight does
    outcome_case run;
    long at_least_ms;
    int runs;  // a wrong end comes in most runs of a bridge case, not all
  } const cases[] = {
      {bridge,
       join_and_leave,
       {{"-t", "2500", "-d", "1", "kcA"}, 99, unmet("kcA", up_only) + timed_out},
       2500,
       3},
      {bridge, join_and_leave, {{"-t", std::to_string(end_bound_ms), "1", "kcA"}, 0, ""}, 0, 1},
      {bridge + " && " + alt_a,
       join_and_leave,
       {{"-t", "2500", "-d", "1", "kcalt"}, 99, unmet("kcalt", up_only) + timed_out},
       2500,
       1},
      {pair_ab + " && " + alt_a,
       mtu_changes,
       {{"-t", "1500", "-d", "1", "kcalt"}, 99, unmet("kcalt", down_only) + timed_out},
       1500,
       1},
      {pair_ab + " && " + up_a + " && " + alt_a,
       mtu_changes,
       {{"-t", "1500", "-d", "1", "kcalt"}, 99, unmet("kcalt", up_only) + timed_out},
       1500,
       1},
  };
  for (auto const &c : cases) {
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE("after [" + c.setup + "], during [" + c.stream + "]: tarnlight " +
                   joined(c.run.args));
      ASSERT_EQ(enter_private_namespace(), "");
      kc::run_result made = kc::run({"sh", "-c", c.setup});
      ASSERT_EQ(made.exit_code, 0) << made.err;
      kc::run_options quiet;
      quiet.in = quiet.out = quiet.err = kc::stream::null;
      quiet.timeout_ms = 0;
      kc::child stream = kc::start({"sh", "-c", c.stream}, quiet);
      usleep(100000);  // the stream is under way
      kc::run_result r = kc::run(tarnlight(c.run.args), bounded_run());
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, c.run.code);
      EXPECT_EQ(r.err, c.run.err);
      EXPECT_GE(r.elapsed_us, c.at_least_ms * 1000);
    }
  }
}

// Events queued before a probe must not stand on top of it: here the probes
// of kcA and kcC are held up by strace for a second each, while kcA goes up
// and down again and kcC comes up. Applied one datagram at a time after the
// probes, the first event (kcA up) would make both look up at once, which
// never held; read to the end of the queue, kcA is down.
TEST_F(TarnlightLinks, EventsQueuedBeforeTheProbesNeverMakeAStateThatDidNotHold)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  sh(pair_ab + " && " + pair_cd);
  ASSERT_FALSE(HasFailure());
  kc::child waiter = start_waiting(tarnlight(
      {"3", "kcA", "kcC"},
      {"strace", "-o", "/dev/null", "-e", "trace=ioctl", "-e", "inject=ioctl:delay_exit=1000000"}));
  usleep(400000);
  ASSERT_FALSE(kc::blocked_now(waiter, true)) << "the probes ended before the changes";
  sh("ip link set kcA up && ip link set kcA down && ip link set kcC up");
  ASSERT_TRUE(kc::wait_blocked(waiter, "tarnlight", 20000, true))
      << "not waiting: exit " << waiter.result.exit_code << ", " << waiter.result.err;
  EXPECT_FALSE(kc::wait_exit(waiter, 300))
      << "ended with " << waiter.result.exit_code << " while kcA is down";
  sh(up_a);
  ASSERT_TRUE(kc::wait_exit(waiter, end_bound_ms)) << "still waiting with both up";
  EXPECT_EQ(waiter.result.exit_code, 0);
  EXPECT_EQ(waiter.result.err, "");
}

// A mask of 0 holds whatever the states are, so even events lost while the
// probes run (a burst into a tiny buffer, while strace holds the probe up)
// cannot change the answer.
TEST_F(TarnlightLinks, MaskZeroHoldsEvenWhenEventsWereLost)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  sh(pair_ab);
  ASSERT_FALSE(HasFailure());
  kc::child waiter = start_waiting(tarnlight(
      {"-k", "4096", "0", "kcA"},
      {"strace", "-o", "/dev/null", "-e", "trace=ioctl", "-e", "inject=ioctl:delay_exit=1000000"}));
  usleep(200000);
  ASSERT_FALSE(kc::wait_exit(waiter, 0)) << "the probe ended before the burst";
  std::string burst;
  for (int i = 0; i < 40; ++i) {
    burst += "ip link add kcz" + std::to_string(i) + " type veth peer name kcy" +
             std::to_string(i) + "\n";
  }
  std::string dir = kc::make_temp_dir();
  kc::write_file(dir + "/burst", burst);
  sh("sh " + dir + "/burst");
  kc::remove_tree(dir);
  ASSERT_TRUE(kc::wait_exit(waiter, end_bound_ms)) << "still running";
  EXPECT_EQ(waiter.result.exit_code, 0);
  EXPECT_EQ(waiter.result.err, "");
}

// strace in front of tarnlight: every ioctl, so each of the probe's lookups
// (index, then flags), is held for a second on its way back, and every
// system call goes to log with its wall-clock time (-ttt). A lookup is
// logged once the kernel has answered it, as the hold begins.
std::vector<std::string> held_probes(std::string const &log)
{
  return {"strace", "-ttt", "-o", log, "-e", "inject=ioctl:delay_exit=1000000"};
}

// Whether the log shows the lookup request (SIOCGIFINDEX, SIOCGIFFLAGS) of
// the interface called name as answered.
bool lookup_answered(std::string const &log, std::string const &request, std::string const &name)
{
  std::istringstream lines(kc::read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" ioctl(") != std::string::npos && line.find(request) != std::string::npos &&
        line.find("ifr_name=\"" + name + "\"") != std::string::npos &&
        line.find(") = ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Waits up to timeout_ms for lookup_answered.
bool wait_lookup_answered(std::string const &log, std::string const &request,
                          std::string const &name, int timeout_ms)
{
  long deadline = kc::now_us() + timeout_ms * 1000L;
  while (!lookup_answered(log, request, name)) {
    if (kc::now_us() >= deadline) return false;
    kc::sleep_us(2000);
  }
  return true;
}

// From a finished run's log: when it started, when its last ioctl came back
// (the time of the system call after it) and when it exited, in seconds of
// the wall clock; -1 for what the log does not show.
struct held_run_times {
  double started = -1, probes_returned = -1, exited = -1;
};

held_run_times read_held_run_times(std::string const &log)
{
  held_run_times times;
  std::istringstream lines(kc::read_file(log));
  bool after_ioctl = false;
  for (std::string line; std::getline(lines, line);) {
    double at = std::strtod(line.c_str(), nullptr);
    if (times.started < 0) times.started = at;
    if (line.find("+++ exited with") != std::string::npos) {
      times.exited = at;
    } else if (line.find(" ioctl(") != std::string::npos) {
      after_ioctl = true;
      times.probes_returned = -1;
    } else if (after_ioctl && times.probes_returned < 0) {
      times.probes_returned = at;
    }
  }
  return times;
}

// The probes count against the time-out: once they have taken all of it (two
// lookups held a second each, against a time-out of one), the run ends with
// the time-out straight after them, not a whole time-out later.
TEST_F(TarnlightLinks, ProbesCountAgainstTheTimeOut)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  sh(pair_ab);
  ASSERT_FALSE(HasFailure());
  std::string dir = kc::make_temp_dir();
  std::string const log = dir + "/strace.log";
  kc::run_options options;
  options.in = kc::stream::null;
  kc::run_result r = kc::run(tarnlight({"-t", "1000", "2", "kcA"}, held_probes(log)), options);
  held_run_times times = read_held_run_times(log);
  kc::remove_tree(dir);
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.err, unmet("kcA", down_only) + timed_out);
  ASSERT_GE(times.probes_returned, 0) << "no system call logged after the probes";
  ASSERT_GE(times.exited, 0) << "no exit logged";
  EXPECT_GE(times.probes_returned - times.started, 1.0) << "the probes were not held";
  // Waiting again for the whole time-out would take 1 s; half of that is
  // room for a busy machine.
  EXPECT_LE(times.exited - times.probes_returned, 0.5)
      << "the wait after the probes did not count the time that they took";
}

// A lookup of a held probe, as strace logs it: the request and the name.
struct held_lookup {
  std::string request;  // SIOCGIFINDEX or SIOCGIFFLAGS
  std::string name;
};

// Runs tarnlight with its probes held and makes change once the lookup after
// has been answered, and checks that it fell before the lookup before
// started: the change is then made while the probes run, at a known point
// between two of them. Once the run waits for events after its probes, then
// (if not empty) is run. Returns the run's result.
kc::run_result run_with_change_between(std::vector<std::string> const &args,
                                       held_lookup const &after, std::string const &change,
                                       held_lookup const &before, int timeout_ms,
                                       std::string const &then = "")
{
  std::string dir = kc::make_temp_dir();
  std::string const log = dir + "/strace.log";
  kc::child waiter = start_waiting(tarnlight(args, held_probes(log)));
  bool answered = wait_lookup_answered(log, after.request, after.name, end_bound_ms);
  sh(change);
  bool in_time = !lookup_answered(log, before.request, before.name);
  if (!then.empty()) {
    EXPECT_TRUE(kc::wait_blocked(waiter, "tarnlight", timeout_ms, true))
        << "not waiting after the probes: exit " << waiter.result.exit_code;
    sh(then);
  }
  bool ended = kc::wait_exit(waiter, timeout_ms + end_bound_ms);
  kc::remove_tree(dir);
  EXPECT_TRUE(ended) << "still waiting after the time-out";
  EXPECT_TRUE(answered) << after.name << " was never looked up: " << waiter.result.err;
  EXPECT_TRUE(in_time) << before.name << " was looked up before the change; too slow a machine";
  return waiter.result;
}

// The first test of the condition comes after the queue is read, not on the
// probes' answers alone: kcA goes down once its probe has read its flags and
// before kcC is probed, so both probes say up, but kcA is down from then on
// and the run can only time out.
TEST_F(TarnlightLinks, ChangeAfterAProbeIsSeenBeforeTheFirstTest)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  sh(pair_ab + " && " + pair_cd + " && " + up_a + " && ip link set kcC up");
  ASSERT_FALSE(HasFailure());
  kc::run_result r =
      run_with_change_between({"-t", "6000", "2", "kcA", "kcC"}, {"SIOCGIFFLAGS", "kcA"},
                              "ip link set kcA down", {"SIOCGIFINDEX", "kcC"}, 6000);
  EXPECT_EQ(r.exit_code, 99) << "ended although kcA was down";
  EXPECT_EQ(r.err, unmet("kcA", down_only) + timed_out);
}

// The queue is read to its end, past datagrams about interfaces that no
// record names: while kcA's probe is held, kcA comes up, its peer kcC (not
// watched) comes up, and kcA goes down, the last messages being kcC's. A
// read that stopped at kcC's first message would leave kcA up.
TEST_F(TarnlightLinks, QueueIsReadPastEventsOfUnwatchedInterfaces)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  sh("ip link add kcA type veth peer name kcC");
  ASSERT_FALSE(HasFailure());
  kc::run_result r =
      run_with_change_between({"-t", "4000", "2", "kcA"}, {"SIOCGIFINDEX", "kcA"},
                              "ip link set kcA up && ip link set kcC up && ip link set kcA down",
                              {"SIOCGIFFLAGS", "kcA"}, 4000);
  EXPECT_EQ(r.exit_code, 99) << "ended although kcA was down";
  EXPECT_EQ(r.err, unmet("kcA", down_only) + timed_out);
}

// A change while the probes run is queued on the event socket, which is open
// before the first probe: kcA is deleted after its own probe and while the
// probe of the next name is held.
TEST_F(TarnlightLinks, ChangeDuringTheProbesIsSeen)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  sh(pair_ab);
  ASSERT_FALSE(HasFailure());
  kc::run_result r =
      run_with_change_between({"-d", "-t", "20000", "1", "kcA", "kcnone"}, {"SIOCGIFFLAGS", "kcA"},
                              "ip link del kcA", {"SIOCGIFINDEX", "kcnone"}, 20000);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// The kernel sends no link message when an alternative name is added to, or
// removed from, a down interface, so a message queued before a name's probe
// can be the last word on it: the name is probed again instead, and what the
// kernel says then stands, either way. Each change is made while the probes
// are held, after an earlier name's lookup and before the awaited names'
// first one, so that what it queues is older than their probes.
TEST_F(TarnlightLinks, AMessageOlderThanAProbeDoesNotMoveAName)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  std::string const pair_ra = "ip link add ra0 type veth peer name ra0p";
  struct older_case {
    char const *what;
    std::string setup;
    std::vector<std::string> args;
    held_lookup after;
    std::string change;
    held_lookup before;
    int code;
    std::string err;
    std::string then = {};  // once the run waits after its probes
  } const cases[] = {
      {"created during start-up, then given the alternative name: its creation does not "
       "take the name away",
       "ip link set lo up",
       {"-t", "20000", "1", "lo", "nicalt"},
       {"SIOCGIFFLAGS", "lo"},
       "ip link add nic0 type veth peer name nic0p && "
       "ip link property add dev nic0 altname nicalt",
       {"SIOCGIFINDEX", "nicalt"},
       0,
       ""},
      {"a down interface's message from before it got the name does not delete it",
       pair_ra + " && ip link add rb0 type veth peer name rb0p",
       {"-d", "-t", "8000", "1", "kcnone", "rb0", "raalt"},
       {"SIOCGIFINDEX", "kcnone"},
       "ip link set ra0 mtu 1400 && ip link property add dev ra0 altname raalt && "
       "ip link del rb0",
       {"SIOCGIFINDEX", "rb0"},
       99,
       unmet("raalt", down_only) + timed_out},
      {"a down interface's message from before it lost the name does not bring it back",
       "ip link set lo up && " + pair_ra + " && ip link property add dev ra0 altname raalt",
       {"-t", "8000", "1", "lo", "raalt"},
       {"SIOCGIFFLAGS", "lo"},
       "ip link set ra0 mtu 1400 && ip link property del dev ra0 altname raalt",
       {"SIOCGIFINDEX", "raalt"},
       99,
       unmet("raalt", absent) + timed_out},
      {"a name given twice, probed before and after a down interface got it: the newer "
       "probe stands",
       "ip link set lo up && " + pair_ra,
       {"-t", "8000", "1", "raalt", "lo", "ra0p", "raalt"},
       {"SIOCGIFFLAGS", "lo"},
       "ip link property add dev ra0 altname raalt",
       {"SIOCGIFINDEX", "ra0p"},
       0,
       ""},
      {"down: a name given twice, probed before and after a down interface lost it",
       pair_ra + " && ip link property add dev ra0 altname raalt",
       {"-d", "-t", "8000", "1", "raalt", "kcnone1", "kcnone2", "raalt"},
       {"SIOCGIFINDEX", "kcnone1"},
       "ip link property del dev ra0 altname raalt",
       {"SIOCGIFINDEX", "kcnone2"},
       0,
       ""},
      {"a name given twice, probed before and after it moved between two down interfaces: "
       "its copies differ only in their index, and the newer probe stands, so that a change "
       "of the interface it left does not take it away",
       "ip link set lo up && " + pair_ra +
           " && ip link add rb0 type veth peer name rb0p && "
           "ip link property add dev ra0 altname raalt",
       {"-t", std::to_string(end_bound_ms), "1", "raalt", "lo", "raalt", "kcnew"},
       {"SIOCGIFFLAGS", "raalt"},
       "ip link property del dev ra0 altname raalt && ip link property add dev rb0 altname raalt",
       {"SIOCGIFINDEX", "lo"},
       0,
       "",
       "ip link set ra0 mtu 1400 && ip link add kcnew type veth peer name kcnewp"},
  };
  for (older_case const &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(enter_private_namespace(), "");
    sh(c.setup);
    kc::run_result r =
        run_with_change_between(c.args, c.after, c.change, c.before, end_bound_ms, c.then);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
  }
}

// The deadline is looked at before a name is probed again, as before each
// start-up probe: raalt is given twice, and a down interface gets it between
// its two probes, which the kernel tells no one, so the copies differ and
// the name is to be probed again once the start-up probes are done. Those
// take five held lookups of a second each (one for raalt while it is
// absent), and the time-out of 4 s passes during the last probe: the run
// ends with it there, not after a probe again that would find the condition
// met.
TEST_F(TarnlightLinks, TimeOutBeforeAProbeAgainEndsTheRun)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  sh("ip link set lo up && ip link add ra0 type veth peer name ra0p");
  ASSERT_FALSE(HasFailure());
  kc::run_result r = run_with_change_between(
      {"-t", "4000", "1", "raalt", "lo", "raalt"}, {"SIOCGIFINDEX", "raalt"},
      "ip link property add dev ra0 altname raalt", {"SIOCGIFINDEX", "lo"}, 4000);
  EXPECT_EQ(r.exit_code, 99) << "probed raalt again after the time-out";
  EXPECT_EQ(r.err, unmet("raalt", absent) + timed_out);
}

// Size of the kernel receive buffer of the one non-kernel rtnetlink socket
// in this namespace (tarnlight's), as ss reports it, or -1.
long rtnetlink_rcvbuf()
{
  kc::run_result r = kc::run({"ss", "-f", "netlink", "-a", "-m"});
  std::set<std::string> sockets;  // ss may list a socket twice
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("rtnl:") != std::string::npos && line.find("rtnl:kernel") == std::string::npos) {
      sockets.insert(line);
    }
  }
  if (sockets.size() != 1) return -1;
  size_t rb = sockets.begin()->find(",rb");
  return rb == std::string::npos ? -1 : std::stol(sockets.begin()->substr(rb + 3));
}

// -k sets the event socket's receive buffer (the kernel doubles what it is
// given). As root the size is forced past the system's limit; without
// CAP_NET_ADMIN the program falls back to the capped size and still runs.
TEST_F(TarnlightLinks, KernelBufferSize)
{
  long rmem_max = 0;
  std::ifstream("/proc/sys/net/core/rmem_max") >> rmem_max;
  ASSERT_GT(rmem_max, 0);
  long const big = rmem_max + 65536;
  long const largest = 2L * (INT_MAX / 2);  // the kernel doubles what it is given, up to this
  std::vector<std::string> const no_net_admin = {"setpriv", "--bounding-set=-net_admin",
                                                 "--inh-caps=-net_admin"};
  struct buffer_case {
    std::vector<std::string> prefix;
    std::vector<std::string> options;
    long rcvbuf;
  } const cases[] = {
      {{}, {}, 2 * 131072},
      {{}, {"-k", "65536"}, 2 * 65536},
      {{}, {"-k", "300000"}, 2 * 300000},
      {{}, {"-k", std::to_string(big)}, 2 * big},
      {no_net_admin, {"-k", std::to_string(big)}, 2 * rmem_max},
      // Above INT_MAX the size asked for is the largest an int holds, never
      // a wrapped, negative one that the kernel rounds up to its minimum.
      {{}, {"-k", "2147483648"}, largest},
      {{}, {"-k", "4294967295"}, largest},
      {no_net_admin, {"-k", "4294967295"}, 2 * rmem_max},
  };
  for (auto const &c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"8", "lo"});
    SCOPED_TRACE(joined(c.prefix) + " tarnlight " + joined(args));
    kc::child waiter = start_waiting(tarnlight(args, c.prefix));
    ASSERT_TRUE(kc::wait_blocked(waiter, "tarnlight", end_bound_ms))
        << "not waiting: exit " << waiter.result.exit_code << ", " << waiter.result.err;
    EXPECT_EQ(rtnetlink_rcvbuf(), c.rcvbuf);
  }
}

// With a tiny receive buffer a burst of link changes overflows the socket:
// events are lost, and the run starts over from new probes of every name,
// ending with 0 only once every interface is up. One interface is left down
// through the burst and brought up after it, so an early 0 cannot go
// unnoticed.
TEST_F(TarnlightLinks, OverflowIsFollowedByNewProbesOfEveryName)
{
  int const pairs = 500;
  std::string dir = kc::make_temp_dir();
  std::string create, up;
  std::vector<std::string> args = {"-k", "4096", "3"};
  for (int i = 0; i < pairs; ++i) {
    std::string v = "kcv" + std::to_string(i), w = "kcw" + std::to_string(i);
    create += "link add " + v + " type veth peer name " + w + "\n";
    up += "link set " + v + " up\n";
    if (i + 1 < pairs) up += "link set " + w + " up\n";
    args.push_back(v);
    args.push_back(w);
  }
  std::string const last = "kcw" + std::to_string(pairs - 1);
  kc::write_file(dir + "/create", create);
  kc::write_file(dir + "/up", up);
  sh("ip -batch " + dir + "/create");
  ASSERT_FALSE(HasFailure());

  kc::child waiter = start_waiting(tarnlight(args));
  ASSERT_TRUE(kc::wait_blocked(waiter, "tarnlight", end_bound_ms))
      << "not waiting: exit " << waiter.result.exit_code << ", " << waiter.result.err;
  sh("ip -batch " + dir + "/up");
  kc::remove_tree(dir);
  EXPECT_FALSE(kc::wait_exit(waiter, 1000)) << "ended with " << waiter.result.exit_code << " while "
                                            << last << " was still down: " << waiter.result.err;
  sh("ip link set " + last + " up");
  ASSERT_TRUE(kc::wait_exit(waiter, end_bound_ms)) << "hangs after every interface came up";
  EXPECT_EQ(waiter.result.exit_code, 0);
  EXPECT_EQ(waiter.result.err, "");
  EXPECT_EQ(waiter.result.out, "");
}

// Writes two ip batches into dir: "create", the pair kcA and kcB and 50
// pairs of others, and "burst", changes MTU changes spread over the others.
void write_burst(std::string const &dir, int changes)
{
  int const others = 50;
  std::string create = "link add kcA type veth peer name kcB\n", burst;
  for (int i = 0; i < others; ++i) {
    create +=
        "link add kco" + std::to_string(i) + " type veth peer name kcp" + std::to_string(i) + "\n";
  }
  for (int i = 0; i < changes; ++i) {
    burst += "link set kco" + std::to_string(i % others) + " mtu " +
             std::to_string(i / others % 2 ? 1500 : 1400) + "\n";
  }
  kc::write_file(dir + "/create", create);
  kc::write_file(dir + "/burst", burst);
}

// A burst of 4,000 link changes on other interfaces, at the kernel's
// smallest receive buffer, loses events in both modes: each loss is followed
// by new probes, never a failure, and the answer is right in every run, 0
// once the awaited change comes after the burst, 99 when it never comes. The
// burst alone has taken 20 s on a busy machine, so a wait that the change
// ends has a time-out far above that; one that must time out does so during
// the burst, and the rest of the burst is left undone.
TEST_F(TarnlightLinks, LostEventsInABurstGiveTheRightAnswer)
{
  std::string dir = kc::make_temp_dir();
  write_burst(dir, 4000);
  struct burst_case {
    int timeout_ms;
    std::vector<std::string> args;
    std::string awaited_change;  // after the burst; "" for none
    int code;
    std::string err;
  } const cases[] = {
      {step_bound_ms, {"3", "kcA"}, up_a, 0, ""},
      {1500, {"3", "kcA"}, "", 99, unmet("kcA", down_only) + timed_out},
      {step_bound_ms, {"-d", "1", "kcA"}, "ip link del kcA", 0, ""},
      {1500, {"-d", "1", "kcA"}, "", 99, unmet("kcA", down_only) + timed_out},
  };
  for (burst_case const &c : cases) {
    std::vector<std::string> args = {"-k", "1", "-t", std::to_string(c.timeout_ms)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE("run " + std::to_string(run) + ": tarnlight " + joined(args));
      ASSERT_EQ(enter_private_namespace(), "");
      sh("ip -batch " + dir + "/create");
      kc::child waiter = start_waiting(tarnlight(args));
      ASSERT_TRUE(kc::wait_blocked(waiter, "tarnlight", end_bound_ms))
          << "not waiting: exit " << waiter.result.exit_code << ", " << waiter.result.err;
      kc::run_options step;
      step.in = step.out = kc::stream::null;
      step.timeout_ms = step_bound_ms;
      long burst_start = kc::now_us();
      kc::child burst = kc::start({"ip", "-batch", dir + "/burst"}, step);
      std::string burst_took;
      if (!c.awaited_change.empty()) {
        kc::run_result burst_done = kc::finish(burst);
        burst_took =
            "; the burst took " + std::to_string((kc::now_us() - burst_start) / 1000) + " ms";
        ASSERT_EQ(burst_done.exit_code, 0) << burst_done.err << burst_took;
        ASSERT_FALSE(kc::wait_exit(waiter, 200))
            << "ended in the burst with " << waiter.result.exit_code << burst_took << ": "
            << waiter.result.err;
        sh(c.awaited_change);
      }
      // A run that times out does so during the burst, which is then cut
      // short as the run's case ends.
      ASSERT_TRUE(kc::wait_exit(waiter, end_bound_ms)) << "still waiting" << burst_took;
      EXPECT_EQ(waiter.result.exit_code, c.code) << burst_took;
      EXPECT_EQ(waiter.result.err, c.err);
    }
  }
  kc::remove_tree(dir);
}

// The process that strace, started as c, runs: its first child, or -1.
pid_t traced_pid(kc::child const &c)
{
  std::string const self = std::to_string(c.pid);
  std::string list = kc::read_file("/proc/" + self + "/task/" + self + "/children");
  return list.empty() ? -1 : static_cast<pid_t>(std::stol(list));
}

// The number of sockets among the open descriptors of pid.
int open_sockets(pid_t pid)
{
  std::string const fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR *directory = opendir(fds.c_str());
  if (!directory) return -1;
  int sockets = 0;
  while (dirent const *entry = readdir(directory)) {
    char target[64] = {};
    std::string const path = fds + "/" + entry->d_name;
    if (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
        std::string(target).starts_with("socket:")) {
      ++sockets;
    }
  }
  closedir(directory);
  return sockets;
}

// The receive buffer sizes that an strace log shows asked of the kernel with
// SO_RCVBUFFORCE, in order.
std::vector<long> forced_buffer_sizes(std::string const &log)
{
  std::vector<long> sizes;
  std::string const option = "SO_RCVBUFFORCE, [";
  std::istringstream lines(kc::read_file(log));
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find(option);
    if (at != std::string::npos) sizes.push_back(std::stol(line.substr(at + option.size())));
  }
  return sizes;
}

// The receive buffer that the kernel gives a netlink socket asked for 1
// byte: its smallest, as getsockopt reports it.
long smallest_netlink_buffer()
{
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
  int one = 1, given = 0;
  socklen_t length = sizeof given;
  bool read = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &one, sizeof one) == 0 &&
              getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &given, &length) == 0;
  if (fd >= 0) close(fd);
  return read ? given : -1;
}

// Each loss takes a new socket in place of the old one, which is closed, and
// doubles the buffer: at -k 1 the sizes asked of the kernel are 1, then the
// smallest that the kernel gives, then twice the size before at each loss.
// After a burst that loses events several times, the process holds one
// socket.
TEST_F(TarnlightLinks, EachLossDoublesTheBufferOfItsOneSocket)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  std::string dir = kc::make_temp_dir();
  std::string const log = dir + "/strace.log";
  write_burst(dir, 4000);
  sh("ip -batch " + dir + "/create");
  ASSERT_FALSE(HasFailure());
  kc::child waiter =
      start_waiting(tarnlight({"-k", "1", "-t", std::to_string(step_bound_ms), "3", "kcA"},
                              {"strace", "-o", log, "-e", "trace=setsockopt"}));
  ASSERT_TRUE(kc::wait_blocked(waiter, "tarnlight", end_bound_ms, true))
      << "not waiting: exit " << waiter.result.exit_code << ", " << waiter.result.err;
  sh("ip -batch " + dir + "/burst");
  ASSERT_TRUE(kc::wait_blocked(waiter, "tarnlight", end_bound_ms, true))
      << "not waiting after the burst: exit " << waiter.result.exit_code << ", "
      << waiter.result.err;
  EXPECT_EQ(open_sockets(traced_pid(waiter)), 1);
  sh(up_a);
  ASSERT_TRUE(kc::wait_exit(waiter, end_bound_ms)) << "still waiting";
  EXPECT_EQ(waiter.result.exit_code, 0);
  EXPECT_EQ(waiter.result.err, "");
  std::vector<long> sizes = forced_buffer_sizes(log);
  kc::remove_tree(dir);
  ASSERT_GE(sizes.size(), 3U) << "fewer than two losses";
  EXPECT_EQ(sizes[0], 1);
  EXPECT_EQ(sizes[1], smallest_netlink_buffer());
  for (size_t i = 2; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], 2 * sizes[i - 1]) << "loss " << i;
}

// Whether pid is stopped by a signal, waiting for it up to end_bound_ms.
bool wait_stopped(pid_t pid)
{
  long deadline = kc::now_us() + end_bound_ms * 1000L;
  for (;;) {
    std::string stat = kc::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() &&
        (stat[paren + 2] == 'T' || stat[paren + 2] == 't')) {
      return true;
    }
    if (kc::now_us() >= deadline) return false;
    kc::sleep_us(1000);
  }
}

// After a loss, the messages queued before the resync's probes may be older
// than them, as at start-up. The run is stopped through a burst, so that it
// finds the loss once the burst is over; strace then holds the new socket's
// buffer setting, once the socket is subscribed, and meanwhile ra0, down,
// gets an MTU change, whose message still lists its alternative name raalt,
// and then loses raalt, which the kernel tells no one. The resync's probe
// finds raalt gone, and the older message must not bring it back.
TEST_F(TarnlightLinks, MessagesBeforeAResyncsProbesDoNotOverrideThem)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  std::string dir = kc::make_temp_dir();
  std::string const log = dir + "/strace.log";
  write_burst(dir, 400);
  sh("ip -batch " + dir +
     "/create && ip link add ra0 type veth peer name ra0p && "
     "ip link property add dev ra0 altname raalt");
  ASSERT_FALSE(HasFailure());
  kc::child waiter =
      start_waiting(tarnlight({"-k", "1", "-t", std::to_string(step_bound_ms), "-d", "1", "raalt"},
                              {"strace", "-o", log, "-e", "trace=setsockopt,ioctl", "-e",
                               "inject=setsockopt:delay_exit=10000000:when=2"}));
  ASSERT_TRUE(kc::wait_blocked(waiter, "tarnlight", end_bound_ms, true))
      << "not waiting: exit " << waiter.result.exit_code << ", " << waiter.result.err;
  pid_t const run = traced_pid(waiter);
  ASSERT_GT(run, 0) << "strace runs no tarnlight";
  ASSERT_EQ(kill(run, SIGSTOP), 0);
  ASSERT_TRUE(wait_stopped(run));
  sh("ip -batch " + dir + "/burst");
  ASSERT_EQ(kill(run, SIGCONT), 0);
  auto const count = [&log](std::string const &what) {
    std::string text = kc::read_file(log);
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  long deadline = kc::now_us() + end_bound_ms * 1000L;
  while (count("SO_RCVBUFFORCE") < 2 && kc::now_us() < deadline) kc::sleep_us(2000);
  ASSERT_EQ(count("SO_RCVBUFFORCE"), 2U) << "no loss in the burst";
  sh("ip link set ra0 mtu 1400 && ip link property del dev ra0 altname raalt");
  EXPECT_EQ(count("SIOCGIFINDEX"), 1U) << "the resync probed before the change; too slow a machine";
  ASSERT_TRUE(kc::wait_exit(waiter, step_bound_ms)) << "still waiting";
  kc::remove_tree(dir);
  EXPECT_EQ(waiter.result.exit_code, 0);
  EXPECT_EQ(waiter.result.err, "");
}

// The deadline holds however fast events come: while one interface goes down
// and up 40,000 times, a wait for it under 60,000 copies of its name, where
// each event costs a pass over every copy, ends with the time-out within a
// second of what its start-up alone takes (a run with mask 0).
TEST_F(TarnlightLinks, TimeOutHoldsUnderAStormOfEvents)
{
  std::string storm;
  for (int i = 0; i < 20000; ++i) storm += "link set kcA down\nlink set kcA up\n";
  std::string dir = kc::make_temp_dir();
  kc::write_file(dir + "/storm", storm);
  sh(pair_ab);
  ASSERT_FALSE(HasFailure());
  kc::run_options quiet;
  quiet.in = quiet.out = quiet.err = kc::stream::null;
  quiet.timeout_ms = 0;
  kc::child stream =
      kc::start({"sh", "-c", "while ip -batch " + dir + "/storm; do :; done"}, quiet);
  usleep(100000);  // the storm is under way
  std::vector<std::string> start_up_only = {"0"}, awaited = {"-k", "300000000", "-t", "500", "7"};
  start_up_only.insert(start_up_only.end(), 60000, "kcA");
  awaited.insert(awaited.end(), 60000, "kcA");
  kc::run_result start_up = kc::run(tarnlight(start_up_only), bounded_run());
  kc::run_options bounded = bounded_run();
  bounded.timeout_ms = 30000;
  kc::run_result r = kc::run(tarnlight(awaited), bounded);
  kc::remove_tree(dir);
  EXPECT_EQ(start_up.exit_code, 0);
  EXPECT_EQ(r.exit_code, 99);
  // The one name, listed once in whatever state the storm left it.
  std::string const listed = "tarnlight: info: kcA: ";
  EXPECT_EQ(r.err.substr(0, listed.size()), listed);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
  EXPECT_TRUE(r.err.ends_with(timed_out)) << r.err;
  EXPECT_LE(r.elapsed_us, start_up.elapsed_us + 1000000)
      << "start-up alone took " << start_up.elapsed_us / 1000 << " ms";
}

// A run that must time out after its changes tells the truth only when they
// were complete before the time-out, which a busy machine can delay past a
// short one. Each try is given a time-out and says whether its changes were
// done in time: one that was not is made again with twice the time-out (up
// to 64 s), so that a quiet machine pays only the short one.
struct timed_try {
  bool in_time = false;
  kc::run_result result = {};
};

kc::run_result time_out_after_work(int first_ms, std::function<timed_try(int)> const &attempt)
{
  int const longest_ms = 64000;
  for (int timeout_ms = first_ms;; timeout_ms *= 2) {
    timed_try t = attempt(timeout_ms);
    if (::testing::Test::HasFailure() || t.in_time || 2 * timeout_ms > longest_ms) {
      return t.result;
    }
    std::cerr << "the changes were not done in time for a time-out of " << timeout_ms
              << " ms: again with " << 2 * timeout_ms << " ms\n";
  }
}

// Waits whose changes leave the condition unmet end with the time-out, and
// their lines say what each address bit found: the addresses follow the
// index, not the name; a duplicate never counts; a nodad address counts on a
// down interface that keeps its addresses.
TEST_F(TarnlightLinks, AddressChangesThatLeaveTheConditionUnmet)
{
  struct unmet_case {
    char const *what;
    std::string setup;
    int first_timeout_ms;
    std::vector<std::string> args;
    std::vector<std::string> steps;
    std::string settled;  // waits until the kernel is done with the steps
    std::string err;
  } const cases[] = {
      {"va, which has the address, renamed away, and vd, which has none, renamed to vn",
       pair_va + " && " + pair_vd + " && ip addr add 10.1.0.1/24 dev va",
       1500,
       {"9", "vn"},
       {"ip link set va name vx", "ip link set vd name vn"},
       "",
       unmet("vn", down_only + no_ipv4)},
      {"the address that the peer has, nodad, fails detection",
       pair_ab + " && ip addr add 2001:db8::5/64 dev kcB nodad && " + up_a + " && " + up_b +
           " && " + until_running("kcA"),
       6000,
       {"16", "kcA"},
       {"ip addr add 2001:db8::5/64 dev kcA"},
       "i=0; until ip -6 addr show dev kcA | grep -q dadfailed; do i=$((i+1)); "
       "[ $i -lt 1000 ] || exit 1; sleep 0.01; done",
       unmet("kcA", up_running + no_global + " (1 duplicate)")},
      {"a nodad address stays usable on an interface set down that keeps its addresses",
       pair_ab + " && " + up_a + " && " + keep_addr_on_down_a + " && " + addr6_a + " nodad",
       1500,
       {"-d", "16", "kcA"},
       {"ip link set kcA down"},
       "",
       unmet("kcA", down_only + ", global IPv6 address")},
      {"an address that went through detection is tentative once its interface is down",
       running_with_ipv6 + " && " + keep_addr_on_down_a,
       1500,
       {"16", "kcA", "kcnone"},
       {"ip link set kcA down"},
       "",
       unmet("kcA", down_only + no_global + " (1 tentative)") + unmet("kcnone", absent)},
  };
  for (unmet_case const &c : cases) {
    SCOPED_TRACE(c.what);
    kc::run_result r = time_out_after_work(c.first_timeout_ms, [&c](int timeout_ms) {
      timed_try t;
      EXPECT_EQ(enter_private_namespace(), "");
      sh(c.setup);
      if (::testing::Test::HasFailure()) return t;
      std::vector<std::string> args = {"-t", std::to_string(timeout_ms)};
      args.insert(args.end(), c.args.begin(), c.args.end());
      kc::child waiter = start_waiting(tarnlight(args));
      EXPECT_TRUE(kc::wait_blocked(waiter, "tarnlight", end_bound_ms))
          << "not waiting: exit " << waiter.result.exit_code << ", " << waiter.result.err;
      for (std::string const &step : c.steps) sh(step);
      sh(c.settled);
      // Done in the first half of the time-out leaves the run room to read
      // what they queued.
      t.in_time = 2 * (kc::now_us() - waiter.started_us) / 1000 <= timeout_ms;
      EXPECT_TRUE(kc::wait_exit(waiter, timeout_ms + end_bound_ms)) << "still waiting";
      t.result = waiter.result;
      return t;
    });
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.err, c.err + timed_out);
  }
}

// An address message queued before the address dump must not stand on top of
// it: while the dump's request is held, the address changes, and its message
// is read after the dump's replies. An optimistic address added again gets
// no message, so the delete before it is the last word on it; the family is
// dumped again instead, and that dump stands. Changes in the other
// direction, and those made while the link probes are held, give what the
// kernel has in the end too; a dump not read to its end by the deadline
// leaves its family not probed.
TEST_F(TarnlightLinks, AMessageOlderThanTheAddressDumpDoesNotOverrideIt)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  std::string const optimistic = pair_ab + " && " + up_a +
                                 " && sysctl -qw net.ipv6.conf.kcA.optimistic_dad=1 && " + addr6_a +
                                 " optimistic";
  std::string const held_dump = "inject=sendto:delay_enter=1500000";
  // kcB, made first, has the lower index, so its replies come first: more of
  // them than one datagram holds.
  std::string const many_addr4_b =
      "for i in $(seq 1 600); do echo \"addr add 10.9.$((i / 200)).$((i % 200 + 1))/16 dev kcB\"; "
      "done | ip -b -";
  std::string const held_probe = "inject=ioctl:delay_exit=1000000";
  // The time-out of a run that the change ends, far above its work; the one
  // whose deadline must fall in the first held dump, shorter than that hold;
  // and for a run that must time out once the change and the held calls are
  // done, the first try's (see time_out_after_work).
  enum class ends { on_change, in_the_dump, after_work };
  struct dump_case {
    char const *what;
    std::string setup;
    ends how;
    int timeout_ms;
    std::vector<std::string> args;
    std::string hold;
    held_lookup after;
    std::string change;
    int code;
    std::string err;
  } const cases[] = {
      {"an optimistic address deleted and added again during the dump",
       optimistic,
       ends::on_change,
       end_bound_ms,
       {"16", "kcA"},
       held_dump,
       {"SIOCGIFFLAGS", "kcA"},
       "ip addr del 2001:db8::1/64 dev kcA && " + addr6_a + " optimistic",
       0,
       ""},
      {"an address added during the dump",
       pair_ab,
       ends::on_change,
       end_bound_ms,
       {"8", "kcA"},
       held_dump,
       {"SIOCGIFFLAGS", "kcA"},
       addr4_a,
       0,
       ""},
      {"an address deleted during the dump",
       pair_ab + " && " + addr4_a,
       ends::after_work,
       4000,
       {"8", "kcA"},
       held_dump,
       {"SIOCGIFFLAGS", "kcA"},
       "ip addr del 10.1.0.1/24 dev kcA",
       99,
       unmet("kcA", down_only + no_ipv4) + timed_out},
      {"down: an address deleted during the dump",
       pair_ab + " && " + addr4_a,
       ends::on_change,
       end_bound_ms,
       {"-d", "8", "kcA"},
       held_dump,
       {"SIOCGIFFLAGS", "kcA"},
       "ip addr del 10.1.0.1/24 dev kcA",
       0,
       ""},
      {"the deadline passes before the dump is read: its family is not probed",
       pair_ab + " && " + addr4_a + " && " + addr6_a + " nodad",
       ends::in_the_dump,
       1000,
       {"24", "kcA"},
       held_dump,
       {"SIOCGIFFLAGS", "kcA"},
       "true",
       99,
       unmet("kcA", down_only + ", IPv4 addresses not probed, IPv6 addresses not probed") +
           timed_out},
      {"down: a dump cut after kcB's replies lists kcA, whose replies were not read",
       pair_ab + " && " + addr4_a + " && " + many_addr4_b,
       ends::in_the_dump,
       1000,
       {"-d", "8", "kcA", "kcB"},
       held_dump,
       {"SIOCGIFFLAGS", "kcB"},
       "true",
       99,
       unmet("kcA", down_only + ", IPv4 addresses not probed") +
           unmet("kcB", down_only + ", IPv4 addresses not probed") + timed_out},
      {"an address added during the probes",
       pair_ab + " && ip addr add 10.3.0.1/24 dev kcB",
       ends::on_change,
       end_bound_ms,
       {"8", "kcA", "kcB"},
       held_probe,
       {"SIOCGIFFLAGS", "kcA"},
       addr4_a,
       0,
       ""},
      {"an address deleted during the probes",
       pair_ab + " && " + addr4_a + " && ip addr add 10.3.0.1/24 dev kcB",
       ends::after_work,
       6000,
       {"8", "kcA", "kcB"},
       held_probe,
       {"SIOCGIFFLAGS", "kcA"},
       "ip addr del 10.1.0.1/24 dev kcA",
       99,
       unmet("kcA", down_only + no_ipv4) + timed_out},
  };
  for (dump_case const &c : cases) {
    SCOPED_TRACE(c.what);
    auto const attempt = [&c](int timeout_ms) {
      timed_try t;
      EXPECT_EQ(enter_private_namespace(), "");
      sh(c.setup);
      if (::testing::Test::HasFailure()) return t;
      std::string dir = kc::make_temp_dir();
      std::string const log = dir + "/strace.log";
      std::vector<std::string> args = {"-t", std::to_string(timeout_ms)};
      args.insert(args.end(), c.args.begin(), c.args.end());
      kc::child waiter =
          start_waiting(tarnlight(args, {"strace", "-ttt", "-o", log, "-e", c.hold}));
      bool answered = wait_lookup_answered(log, c.after.request, c.after.name, end_bound_ms);
      sh(c.change);
      // Once it waits after the change, the held calls and the reads are
      // over and the answer is fixed; a run that ended before then may have
      // timed out before them.
      if (c.how == ends::after_work) {
        t.in_time = kc::wait_blocked(waiter, "tarnlight", timeout_ms + end_bound_ms, true);
      }
      bool ended = kc::wait_exit(waiter, timeout_ms + end_bound_ms);
      kc::remove_tree(dir);
      EXPECT_TRUE(answered) << c.after.name << " was never looked up: " << waiter.result.err;
      EXPECT_TRUE(ended) << "still waiting after the time-out";
      t.result = waiter.result;
      return t;
    };
    kc::run_result r = c.how == ends::after_work ? time_out_after_work(c.timeout_ms, attempt)
                                                 : attempt(c.timeout_ms).result;
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
  }
}

// The netlink calls of a run, as strace shows them, with every descriptor
// written "fd" (the test's own may take the lowest ones): the event socket,
// its bind and options, and the dump requests on sockets of their own.
std::vector<std::string> netlink_calls(std::vector<std::string> const &args)
{
  std::string dir = kc::make_temp_dir();
  std::string const log = dir + "/strace.log";
  kc::run_result r = kc::run(
      tarnlight(args, {"strace", "-o", log, "-e", "trace=socket,bind,setsockopt,sendto,sendmsg"}),
      bounded_run());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> calls;
  std::istringstream lines(kc::read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("AF_INET,") != std::string::npos || line.find("+++") != std::string::npos) {
      continue;
    }
    size_t open = line.find('('), result = line.rfind(" = ");
    size_t digits = line.find_first_not_of("0123456789", open + 1);
    if (line.starts_with("socket(")) {
      line = line.substr(0, result) + " = fd";
    } else if (open != std::string::npos && digits > open + 1) {
      line = line.substr(0, open + 1) + "fd" + line.substr(digits);
    }
    calls.push_back(line);
  }
  kc::remove_tree(dir);
  return calls;
}

// Only a mask with an address bit joins that family's address group
// (RTNLGRP_IPV4_IFADDR is 5, RTNLGRP_IPV6_IFADDR 9) and asks for its dump
// (AF_INET is 2, AF_INET6 10), on the socket that follows the links: a mask
// of 0 to 7 makes the same calls as ever.
TEST_F(TarnlightLinks, OnlyAnAddressBitJoinsItsAddressGroup)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  std::vector<std::string> const link_only = {
      "socket(AF_NETLINK, SOCK_DGRAM|SOCK_CLOEXEC|SOCK_NONBLOCK, NETLINK_ROUTE) = fd",
      "bind(fd, {sa_family=AF_NETLINK, nl_pid=0, nl_groups=0x000001}, 12) = 0",
      "setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, [131072], 4) = 0",
  };
  std::string const join_ipv4 = "setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, [5], 4) = 0";
  std::string const join_ipv6 = "setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, [9], 4) = 0";
  for (int mask = 0; mask <= 7; ++mask) {
    SCOPED_TRACE("mask " + std::to_string(mask));
    EXPECT_EQ(netlink_calls({"-d", std::to_string(mask), "kcnone"}), link_only);
  }
  struct group_case {
    char const *mask;
    std::vector<std::string> joins;
    std::vector<std::string> dumped;  // the family byte of each request
  } const cases[] = {
      {"8", {join_ipv4}, {"\\x02"}},
      {"15", {join_ipv4}, {"\\x02"}},
      {"16", {join_ipv6}, {"\\x0a"}},
      {"32", {join_ipv6}, {"\\x0a"}},
      {"56", {join_ipv4, join_ipv6}, {"\\x02", "\\x0a"}},
  };
  for (group_case const &c : cases) {
    SCOPED_TRACE(std::string("mask ") + c.mask);
    std::vector<std::string> calls = netlink_calls({"-d", c.mask, "kcnone"});
    std::vector<std::string> expected = link_only;
    expected.insert(expected.end(), c.joins.begin(), c.joins.end());
    ASSERT_EQ(calls.size(), expected.size() + 2 * c.dumped.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected.size()), expected);
    for (size_t i = 0; i < c.dumped.size(); ++i) {
      EXPECT_EQ(calls[expected.size() + 2 * i], link_only[0]);
      std::string const &request = calls[expected.size() + 2 * i + 1];
      EXPECT_TRUE(request.starts_with("sendto(fd, [{nlmsg_len=24,")) << request;
      EXPECT_NE(request.find("}, \"" + c.dumped[i]), std::string::npos) << request;
    }
  }
}

// 300 IPv4 and 300 global IPv6 addresses added in one batch to another
// interface overflow the smallest buffer: the resync dumps the addresses
// again, and the awaited one, added last, ends the wait in every run.
TEST_F(TarnlightLinks, LostAddressEventsAreFollowedByNewDumps)
{
  std::string batch;
  for (int i = 0; i < 300; ++i) {
    batch += "addr add 10.7." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) +
             "/32 dev vd\n";
    batch += "addr add 2001:db8:7::" + std::to_string(i + 1) + "/128 dev vd nodad\n";
  }
  std::string dir = kc::make_temp_dir();
  kc::write_file(dir + "/batch", batch);
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(enter_private_namespace(), "");
    sh(pair_va + " && " + pair_vd);
    kc::child waiter =
        start_waiting(tarnlight({"-k", "1", "-t", std::to_string(step_bound_ms), "16", "va"}));
    ASSERT_TRUE(kc::wait_blocked(waiter, "tarnlight", end_bound_ms))
        << "not waiting: exit " << waiter.result.exit_code << ", " << waiter.result.err;
    sh("ip -batch " + dir + "/batch && ip addr add 2001:db8::ff/64 dev va nodad");
    ASSERT_TRUE(kc::wait_exit(waiter, step_bound_ms)) << "still waiting";
    EXPECT_EQ(waiter.result.exit_code, 0);
    EXPECT_EQ(waiter.result.err, "");
  }
  kc::remove_tree(dir);
}

// The deadline is looked at after each datagram, not only once the queue is
// empty. strace holds every read 10 ms, while a stream of MTU changes of
// kcC, which is not awaited, queues datagrams faster: the queue never
// empties, and no message of it needs a probe. The wait still ends with the
// time-out, and does not go on while the stream does.
TEST_F(TarnlightLinks, TimeOutHoldsWhileTheQueueNeverEmpties)
{
  if (kc::run({"strace", "-V"}).exit_code != 0) {
    GTEST_SKIP() << "strace is not installed (./run installs it)";
  }
  std::string changes;
  for (int i = 0; i < 2000; ++i) changes += "link set kcC mtu 1400\nlink set kcC mtu 1500\n";
  std::string dir = kc::make_temp_dir();
  kc::write_file(dir + "/changes", changes);
  sh(pair_ab + " && " + pair_cd);
  ASSERT_FALSE(HasFailure());
  kc::run_options quiet;
  quiet.in = quiet.out = quiet.err = kc::stream::null;
  quiet.timeout_ms = 0;
  kc::child stream =
      kc::start({"sh", "-c", "while ip -batch " + dir + "/changes; do :; done"}, quiet);
  usleep(100000);  // the stream is under way
  kc::run_options bounded = bounded_run();
  bounded.timeout_ms = 20000;
  kc::run_result r = kc::run(tarnlight({"-k", "300000000", "-t", "1000", "3", "kcA"},
                                       {"strace", "-o", "/dev/null", "-e", "trace=recvmsg", "-e",
                                        "inject=recvmsg:delay_exit=10000"}),
                             bounded);
  kc::remove_tree(dir);
  EXPECT_FALSE(r.timed_out) << "still reading the stream 20 s after a time-out of 1 s";
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.err, unmet("kcA", down_only) + timed_out);
}

}  // namespace
