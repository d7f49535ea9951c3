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
#include "fuzz_support.hpp"
#include "runner.hpp"

static std::vector<char const *> const fixed_catalogue = {"foo", "bar", "a.b", "cr\r", "-x", "foo"};

// The handler of the first table entry with this word, else that of the
// fallback entry at the end of the table.
static command_handler handler_in_table(char const *word)
{
  command_entry const *entry = command_table;
  for (; entry->word; ++entry)
    if (!strcmp(entry->word, word)) return entry->handler;
  return entry->handler;
}

// The operands are the words that are no option or option argument, in
// command-line order; the command word is looked up and the units filtered.
static void check_operands(command_line const &line, std::vector<char *> const &argv)
{
  if (line.operand_count < 0 || line.operand_count >= static_cast<int>(argv.size()) ||
      line.operands[line.operand_count])
    abort();
  size_t seen = 1;
  for (int i = 0; i < line.operand_count; ++i) {
    while (seen < argv.size() && argv[seen] != line.operands[i]) ++seen;
    if (seen++ == argv.size()) abort();
  }
  if (!line.operand_count) return;

  char const *command_word = line.operands[0];
  if (command_lookup(command_word) != handler_in_table(command_word)) abort();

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
