// tarnlight's command line as one call reads it: the settings, the mask and
// the names, or the first fault and the operand it names.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command_line.hpp"

namespace
{

struct line_case {
  std::vector<std::string> args;  // after the program name
  tarnlight_fault fault = tarnlight_fault_none;
  std::string faulty_operand = {};
  // Read only when there is no fault, or when the fault is the mask's.
  bool down = false;
  bool any_one = false;
  uint32_t timeout_ms = 0;
  uint32_t kbufsize = 131072;
  // Read only when there is no fault.
  uint32_t mask = 0;
  std::vector<std::string> names = {};
};

constexpr tarnlight_fault usage = tarnlight_fault_usage, bad_mask = tarnlight_fault_mask;

// Runs the call on "tarnlight" followed by the case's words.
void expect_line(line_case const &c)
{
  std::string trace = "tarnlight";
  for (std::string const &word : c.args) trace += " '" + word + "'";
  SCOPED_TRACE(trace);
  std::vector<char const *> argv = {"tarnlight"};
  for (std::string const &word : c.args) argv.push_back(word.c_str());
  argv.push_back(nullptr);

  tarnlight_command_line line;
  EXPECT_EQ(command_line_read(static_cast<int>(argv.size() - 1), argv.data(), &line), c.fault);
  EXPECT_EQ(line.faulty_operand, c.faulty_operand);
  if (c.fault == usage) return;
  EXPECT_EQ(line.condition.down, c.down);
  EXPECT_EQ(line.condition.any_one, c.any_one);
  EXPECT_EQ(line.settings.timeout_ms, c.timeout_ms);
  EXPECT_EQ(line.settings.kbufsize, c.kbufsize);
  if (c.fault != tarnlight_fault_none) return;
  EXPECT_EQ(line.condition.mask, c.mask);
  // The names are the operands themselves, in place, after the mask.
  ASSERT_EQ(line.name_count, c.names.size());
  EXPECT_EQ(line.names, argv.data() + argv.size() - 1 - c.names.size());
  for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(line.names[i], c.names[i]);
}

TEST(WaiterCommandLine, ReadsSettingsMaskAndNames)
{
  line_case const cases[] = {
      {.args = {"3", "lo"}, .mask = 3, .names = {"lo"}},
      {.args = {"-d", "1", "eth0", "lo"}, .down = true, .mask = 1, .names = {"eth0", "lo"}},
      // The last of -u and -d wins, in one word or in several.
      {.args = {"-d", "-u", "1", "lo"}, .mask = 1, .names = {"lo"}},
      {.args = {"-ud", "1", "lo"}, .down = true, .mask = 1, .names = {"lo"}},
      // A number's argument attached or as the next word; a time-out may end
      // in "ms".
      {.args = {"-dt250ms", "-k", "4096", "5", "lo"},
       .down = true,
       .timeout_ms = 250,
       .kbufsize = 4096,
       .mask = 5,
       .names = {"lo"}},
      {.args = {"-t", "250", "1", "lo"}, .timeout_ms = 250, .mask = 1, .names = {"lo"}},
      {.args = {"-t", "0ms", "1", "lo"}, .mask = 1, .names = {"lo"}},
      {.args = {"-t", "7", "-t0", "1", "lo"}, .mask = 1, .names = {"lo"}},
      {.args = {"-t", "4294967295ms", "-k", "0001", "1", "lo"},
       .timeout_ms = 4294967295,
       .kbufsize = 1,
       .mask = 1,
       .names = {"lo"}},
      {.args = {"-t", "4294967295", "-k4294967295", "4294967295", "lo"},
       .timeout_ms = 4294967295,
       .kbufsize = 4294967295,
       .mask = 4294967295,
       .names = {"lo"}},
      {.args = {"0", "lo"}, .names = {"lo"}},
      // -o, alone, twice, or in one word with the others.
      {.args = {"-o", "3", "eth0", "wlan0"},
       .any_one = true,
       .mask = 3,
       .names = {"eth0", "wlan0"}},
      {.args = {"-o", "-o", "1", "lo"}, .any_one = true, .mask = 1, .names = {"lo"}},
      {.args = {"-doot", "5", "1", "lo"},
       .down = true,
       .any_one = true,
       .timeout_ms = 5,
       .mask = 1,
       .names = {"lo"}},
      {.args = {"-d", "-o", "-u", "0", "lo"}, .any_one = true, .names = {"lo"}},
      // The options end at the first operand or after "--".
      {.args = {"-d", "--", "1", "lo"}, .down = true, .mask = 1, .names = {"lo"}},
      {.args = {"--", "1", "lo-", "l-o"}, .mask = 1, .names = {"lo-", "l-o"}},
      // Names are not checked here: each is checked when it is reached,
      // after the probes of the names before it.
      {.args = {"3", "lo", "a/b", "", "kcsixteenchars16"},
       .mask = 3,
       .names = {"lo", "a/b", "", "kcsixteenchars16"}},
  };
  for (line_case const &c : cases) expect_line(c);
}

// A bad option or number, or fewer than two operands, is the usage line
// whatever the rest says; only a line without them can have a bad mask.
TEST(WaiterCommandLine, FirstFaultWins)
{
  line_case const cases[] = {
      {.args = {}, .fault = usage},
      {.args = {"3"}, .fault = usage},
      {.args = {"x3"}, .fault = usage},
      {.args = {"-d", "--", "x3"}, .fault = usage},
      {.args = {"-x", "x3", "lo"}, .fault = usage},
      {.args = {"-dx", "3", "lo"}, .fault = usage},
      {.args = {"-t"}, .fault = usage},
      {.args = {"-o"}, .fault = usage},
      {.args = {"-o", "3"}, .fault = usage},
      {.args = {"-O", "3", "lo"}, .fault = usage},
      {.args = {"-o", "-x", "3", "lo"}, .fault = usage},
      {.args = {"1", "lo", "-o"}, .fault = usage},
      {.args = {"-d", "-k"}, .fault = usage},
      {.args = {"-t", "abc", "x3", "lo"}, .fault = usage},
      {.args = {"-k", "", "3", "lo"}, .fault = usage},
      {.args = {"-t", "-5", "3", "lo"}, .fault = usage},
      {.args = {"-t", "4294967296", "x3", "lo"}, .fault = usage},
      {.args = {"-k", "00000000004294967296", "3", "lo"}, .fault = usage},
      {.args = {"-t", "4294967296ms", "3", "lo"}, .fault = usage},
      // Nothing but digits, and for a time-out an "ms" after them: read as
      // their leading digits, these would be no time-out at all, a time-out
      // in other units or a buffer in other units.
      {.args = {"-t", "0.5", "3", "lo"}, .fault = usage},
      {.args = {"-t", "0,5", "3", "lo"}, .fault = usage},
      {.args = {"-t", "0x1F4", "3", "lo"}, .fault = usage},
      {.args = {"-t", "0s", "3", "lo"}, .fault = usage},
      {.args = {"-t", "10s", "3", "lo"}, .fault = usage},
      {.args = {"-k", "128k", "3", "lo"}, .fault = usage},
      {.args = {"-k", "65536k", "3", "lo"}, .fault = usage},
      {.args = {"-k", "4096ms", "3", "lo"}, .fault = usage},
      {.args = {"-t", "ms", "3", "lo"}, .fault = usage},
      {.args = {"-t", "250m", "3", "lo"}, .fault = usage},
      {.args = {"-t", "250MS", "3", "lo"}, .fault = usage},
      {.args = {"-t", "250mss", "3", "lo"}, .fault = usage},
      {.args = {"-t", "250 ms", "3", "lo"}, .fault = usage},
      {.args = {"-t", "250ms5", "3", "lo"}, .fault = usage},
      {.args = {"-t", " 250", "3", "lo"}, .fault = usage},
      {.args = {"-t", "+250", "3", "lo"}, .fault = usage},
      // A name that begins with "-", "--" and a lone "-" included, is an
      // option put after the operands: the usage line, rather than a wait
      // for an interface that nothing names so.
      {.args = {"1", "lo", "-t", "100"}, .fault = usage},
      {.args = {"1", "lo", "-d"}, .fault = usage},
      {.args = {"1", "--", "lo"}, .fault = usage},
      {.args = {"3", "-d", "lo"}, .fault = usage},
      {.args = {"-d", "--", "1", "--", "-u"}, .fault = usage},
      {.args = {"1", "-"}, .fault = usage},
      {.args = {"1", "lo", "eth0", "a/b", "-x"}, .fault = usage},
      {.args = {"x3", "-x"}, .fault = usage},
      {.args = {"", "lo"}, .fault = bad_mask, .faulty_operand = ""},
      {.args = {"-", "lo"}, .fault = bad_mask, .faulty_operand = "-"},
      {.args = {"-d", "-t", "10", "--", "-5", "lo"},
       .fault = bad_mask,
       .faulty_operand = "-5",
       .down = true,
       .timeout_ms = 10},
      {.args = {"-o", "x1", "lo"}, .fault = bad_mask, .faulty_operand = "x1", .any_one = true},
      // Digits and nothing else, within 32 bits.
      {.args = {"0x3", "lo"}, .fault = bad_mask, .faulty_operand = "0x3"},
      {.args = {"3 ", "lo"}, .fault = bad_mask, .faulty_operand = "3 "},
      {.args = {"+3", "lo"}, .fault = bad_mask, .faulty_operand = "+3"},
      {.args = {"4294967296", "lo"}, .fault = bad_mask, .faulty_operand = "4294967296"},
      {.args = {"99999999999", "a/b"}, .fault = bad_mask, .faulty_operand = "99999999999"},
  };
  for (line_case const &c : cases) expect_line(c);
}

}  // namespace
