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
#include "frontend_fuzz_support.hpp"

namespace
{

char const *const known_words[] = {"is-active",
                                   "start",
                                   "stop",
                                   "reload",
                                   "restart",
                                   "try-restart",
                                   "reload-or-restart",
                                   "try-reload-or-restart",
                                   "list-unit-files",
                                   "enable",
                                   "disable",
                                   "is-enabled",
                                   "mask",
                                   "unmask",
                                   "daemon-reload"};

std::vector<char const *> const fixed_catalogue = {"foo", "bar", "a.b", "cr\r", "-x", "foo"};

}  // namespace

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
  bool ignored = false;
  if (command_line_parse(argc, argv.data(), &ignored) != command_line_run) return 0;
  if (optind < 1 || optind > argc || argv[argc]) abort();
  if (optind == argc) return 0;

  // The operands keep their order when options are moved in front.
  size_t seen = 0;
  for (int i = optind; i < argc; ++i) {
    while (seen < original.size() && original[seen] != argv[i]) ++seen;
    if (seen == original.size()) abort();
  }

  char const *command_word = argv[optind];
  command_handler expected = command_table[15].handler;
  for (size_t i = 0; i < 15; ++i)
    if (!strcmp(known_words[i], command_word)) expected = command_table[i].handler;
  if (command_lookup(command_word) != expected) abort();

  std::vector<char const *> unit_args(argv.begin() + optind + 1, argv.begin() + argc);
  if (!unit_args.empty()) fuzz_check_unit_filter(unit_args, fixed_catalogue);
  return 0;
}
