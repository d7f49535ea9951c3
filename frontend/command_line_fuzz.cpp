// The command line up to the handler call: the input, split on NUL bytes,
// is the argument vector. Options are parsed, the command word is looked
// up and the unit arguments are filtered against a fixed catalogue.
#include <getopt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "commands.hpp"
#include "fuzz_support.hpp"
#include "runner.hpp"

static std::vector<char const *> const fixed_catalogue = {"foo", "bar", "a.b", "cr\r", "-x", "foo"};

// What each command word runs. Any other word, a prefix or another case
// of one of these included, runs the fallback.
struct expected_command {
  char const *word;
  command_handler handler;
};

static expected_command const expected_commands[] = {
    {"is-active", cmd_is_active},
    {"start", cmd_hand_over},
    {"stop", cmd_hand_over},
    {"reload", cmd_hand_over},
    {"restart", cmd_hand_over},
    {"try-restart", cmd_try_restart},
    {"reload-or-restart", cmd_reload_or_restart},
    {"try-reload-or-restart", cmd_try_reload_or_restart},
    {"list-unit-files", cmd_list_unit_files},
    {"enable", cmd_apply_enablement},
    {"disable", cmd_apply_enablement},
    {"is-enabled", cmd_is_enabled},
    {"mask", cmd_apply_enablement},
    {"unmask", cmd_apply_enablement},
    {"daemon-reload", cmd_daemon_reload},
    {"halt", cmd_refuse_power},
    {"poweroff", cmd_refuse_power},
    {"reboot", cmd_refuse_power},
    {"kexec", cmd_refuse_power},
    {"soft-reboot", cmd_refuse_power},
    {"suspend", cmd_refuse_power},
    {"hibernate", cmd_refuse_power},
    {"hybrid-sleep", cmd_refuse_power},
    {"suspend-then-hibernate", cmd_refuse_power},
};

static command_handler expected_handler(char const *word)
{
  for (auto const &row : expected_commands) {
    if (!strcmp(row.word, word)) return row.handler;
  }
  return cmd_fallback;
}

// The operands are the words that are no option or option argument, in
// command-line order; the command word is looked up and the units filtered.
static void check_operands(command_line const &line, std::vector<char *> const &argv)
{
  if (line.operand_count < 0 || line.operand_count >= static_cast<int>(argv.size()) ||
      line.operands[line.operand_count]) {
    abort();
  }
  size_t seen = 1;
  for (int i = 0; i < line.operand_count; ++i) {
    while (seen < argv.size() && argv[seen] != line.operands[i]) ++seen;
    if (seen++ == argv.size()) abort();
  }
  if (!line.operand_count) return;

  char const *command_word = line.operands[0];
  if (command_entry_of(command_word)->handler != expected_handler(command_word)) abort();

  std::vector<char const *> unit_args(line.operands + 1, line.operands + line.operand_count);
  if (!unit_args.empty()) fuzz_check_unit_filter(unit_args, fixed_catalogue);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz_silence_diagnostics();
  opterr = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  std::string input(reinterpret_cast<char const *>(data), size);
  std::vector<std::string> words = {"tavrel"};
  for (size_t start = 0; start <= input.size() && words.size() < 64;) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    words.emplace_back(input, start, end - start);
    start = end + 1;
  }
  std::vector<char *> argv;
  for (auto &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());

  std::vector<char *> const original(argv);

  optind = 0;  // a full restart of getopt_long's state
  dry_run = 0;
  command_line line = {};
  command_line_outcome outcome = command_line_parse(argc, argv.data(), &line);
  // The vector is read, never reordered.
  if (argv != original) abort();
  if (outcome == command_line_run) check_operands(line, original);
  free(line.operands);
  return 0;
}
