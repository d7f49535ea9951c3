// The command line up to the handler call: the input, split on NUL bytes, is
// the argument vector. Options are parsed and checked against a model that
// reads the words itself, the command word is looked up and the unit
// arguments are filtered against a fixed catalogue.
#include <getopt.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <skalibs/alloc.h>
}

#include "command_line.hpp"
#include "commands.hpp"
#include "fuzz_support.hpp"
#include "runner.hpp"

static std::vector<char const *> const fixed_catalogue = {"foo", "bar", "a.b", "cr\r", "-x", "foo"};

// What each command word runs. Any other word, a prefix or another case of
// one of these included, runs the fallback.
struct expected_command {
  char const *word;
  command_handler handler;
};

static expected_command const expected_commands[] = {
    {"is-active", cmd_is_active},
    {"status", cmd_status},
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
    {"is-failed", cmd_is_failed},
    {"is-system-running", cmd_is_system_running},
    {"mask", cmd_apply_enablement},
    {"unmask", cmd_apply_enablement},
    {"daemon-reload", cmd_daemon_reload},
    {"enqueue-marked", cmd_nothing_marked},
    {"enqueue-marked-jobs", cmd_nothing_marked},
    {"halt", cmd_refuse},
    {"poweroff", cmd_refuse},
    {"reboot", cmd_refuse},
    {"kexec", cmd_refuse},
    {"soft-reboot", cmd_refuse},
    {"suspend", cmd_refuse},
    {"hibernate", cmd_refuse},
    {"hybrid-sleep", cmd_refuse},
    {"suspend-then-hibernate", cmd_refuse},
    {"kill", cmd_refuse},
    {"set-property", cmd_refuse},
    {"force-reload", cmd_try_reload_or_restart},
    {"reload-or-try-restart", cmd_try_reload_or_restart},
    {"condreload", cmd_try_reload_or_restart},
    {"condrestart", cmd_try_restart},
    {"condstop", cmd_hand_over},
};

// The old spellings and the word that each acts as.
static char const expected_old_spellings[] =
    " force-reload=try-reload-or-restart reload-or-try-restart=try-reload-or-restart"
    " condreload=try-reload-or-restart condrestart=try-restart condstop=stop ";

// The words that need units, those refused whatever follows, those answered
// without the catalogue whatever follows, what --now runs after enable,
// disable and mask, the words that act on --marked and --wait, those whose
// skipped call answers 3 and 1, and the one that answers 1 when only targets
// were given.
static char const expected_needing_units[] =
    " is-active is-enabled is-failed start stop reload restart try-restart reload-or-restart"
    " try-reload-or-restart enable disable mask unmask force-reload reload-or-try-restart"
    " condreload condrestart condstop ";
static char const expected_refused[] =
    " halt poweroff reboot kexec soft-reboot suspend hibernate hybrid-sleep"
    " suspend-then-hibernate kill set-property ";
static char const expected_answered[] = " is-system-running enqueue-marked enqueue-marked-jobs ";
static char const expected_now_words[] = " enable=start disable=stop mask=stop ";
static char const expected_marked_words[] = " reload-or-restart ";
static char const expected_wait_words[] = " is-system-running ";
static char const expected_skipped_inactive[] = " is-active status ";
static char const expected_skipped_no[] = " is-enabled is-failed is-system-running ";
static char const expected_no_whatever_kept[] = " is-failed ";

static command_handler expected_handler(char const *word)
{
  for (auto const &row : expected_commands) {
    if (!strcmp(row.word, word)) return row.handler;
  }
  return cmd_fallback;
}

// Whether the word stands in the blank-separated list; a word holding a
// blank or "=" never does.
static bool expected_in(char const *list, char const *word)
{
  if (!*word || word[strcspn(word, " =")]) return false;
  return std::string(list).find(" " + std::string(word) + " ") != std::string::npos;
}

static command_kind expected_kind(char const *word)
{
  return expected_in(expected_needing_units, word) ? command_needs_units
         : expected_in(expected_refused, word)     ? command_refused
         : expected_in(expected_answered, word)    ? command_answered
                                                   : command_plain;
}

static int expected_skipped_status(char const *word)
{
  return expected_in(expected_skipped_inactive, word) ? 3
         : expected_in(expected_skipped_no, word)     ? 1
                                                      : 0;
}

// The options of command_option_bit that the word acts on.
static unsigned expected_acted_options(char const *word)
{
  unsigned acted = 0;
  std::string const list = expected_now_words;
  if (*word && !word[strcspn(word, " =")] &&
      list.find(" " + std::string(word) + "=") != list.npos) {
    acted |= command_option_now;
  }
  if (expected_in(expected_marked_words, word)) acted |= command_option_marked;
  if (expected_in(expected_wait_words, word)) acted |= command_option_wait;
  return acted;
}

// What stands after "word=" in the list: "" for none.
static std::string expected_value(char const *list_text, char const *word)
{
  std::string list = list_text;
  size_t at = list.find(" " + std::string(word) + "=");
  if (!*word || word[strcspn(word, " =")] || at == std::string::npos) return "";
  size_t start = at + strlen(word) + 2;
  return list.substr(start, list.find(' ', start) - start);
}

// What --now runs after the word: "" for none.
static std::string expected_now(char const *word)
{
  return expected_value(expected_now_words, word);
}

// What an option means to the model.
enum meaning {
  ignored,
  help,
  version,
  dry_run_flag,
  quiet,
  now,
  no_pager,
  marked,
  wait,
  scope_user,
  scope_global,
  scope_system,
  host,
  machine,
  root,
  image,
};

struct model_option {
  std::string name;  // a long name, or one letter
  bool takes_argument;
  meaning means;
};

// The long options that act, in the order of their meanings from help to
// image (the last four take an argument), then the ignored ones.
static char const model_acting_names[] =
    "help version dry-run quiet now no-pager marked wait user global system host machine root "
    "image";
static char const model_ignored_with_argument[] =
    "type property job-mode kill-who signal lines output state preset-mode boot-loader-menu "
    "boot-loader-entry message what reboot-argument";
static char const model_ignored_without[] =
    "all reverse after before show-types failed full fail irreversible ignore-dependencies "
    "ignore-inhibitors value no-block no-legend no-wall force no-reload no-ask-password "
    "runtime plain recursive with-dependencies firmware-setup show-transaction";

static std::vector<model_option> model_long_options, model_letters;

static void model_add_names(char const *names, bool takes_argument, meaning means)
{
  std::istringstream words(names);
  for (std::string name; words >> name;) {
    model_long_options.push_back({name, takes_argument, means});
  }
}

static void model_tables_init()
{
  std::istringstream acting(model_acting_names);
  int means = help;
  for (std::string name; acting >> name; ++means) {
    model_long_options.push_back({name, means >= host, static_cast<meaning>(means)});
  }
  model_add_names(model_ignored_with_argument, true, ignored);
  model_add_names(model_ignored_without, false, ignored);
  model_letters = {
      {"h", false, help}, {"q", false, quiet}, {"H", true, host}, {"M", true, machine}};
  for (char letter : std::string("tpPsno")) model_letters.push_back({{letter}, true, ignored});
  for (char letter : std::string("alfiTr")) model_letters.push_back({{letter}, false, ignored});
  // 53 long rows, 16 letters.
  if (model_long_options.size() != 53 || model_letters.size() != 16) abort();
}

static bool names_target(meaning means)
{
  return means == host || means == machine || means == root || means == image;
}

// The settings that say which system, as the model reads them: the last
// option of each, and the first option whose target is unclear.
enum model_setting { model_scope, model_host, model_machine, model_root, model_image, model_count };

struct model_seen {
  int position = 0;
  std::string other_system;  // empty: this system
  bool ignored = false;
};

struct model_line {
  command_line_outcome outcome = command_line_run;
  std::vector<char const *> operands;
  bool ignored = false, quiet = false, dry_run = false;
  unsigned command_options = 0;  // of command_option_bit
  model_seen settings[model_count];
  model_seen unclear;
  std::string other_system;
};

static bool root_is_this_system(char const *dir)
{
  char resolved[PATH_MAX];
  return !*dir || (realpath(dir, resolved) && !strcmp(resolved, "/"));
}

static void note_setting(model_line &m, model_setting setting, int position, std::string other,
                         bool ignored)
{
  model_seen &seen = m.settings[setting];
  if (seen.position) m.ignored = true;
  seen = {position, std::move(other), ignored};
}

static void note_unclear(model_line &m, int position, std::string text)
{
  if (!m.unclear.position) m.unclear = {position, std::move(text), false};
}

// One option with its argument (null: none, or missing when the option takes
// one). Returns false at help or version, which end the reading.
static bool apply(model_line &m, model_option const &option, char const *arg, int position)
{
  std::string long_name = option.means == host      ? "--host"
                          : option.means == machine ? "--machine"
                          : option.means == root    ? "--root"
                          : option.means == image   ? "--image"
                                                    : "";
  if (option.takes_argument && !arg) {
    if (names_target(option.means)) {
      note_unclear(m, position, long_name);
    } else {
      m.ignored = true;
    }
    return true;
  }
  switch (option.means) {
    case help:
      m.outcome = command_line_help;
      return false;
    case version:
      m.outcome = command_line_version;
      return false;
    case dry_run_flag:
      m.dry_run = true;
      break;
    case quiet:
      m.quiet = true;
      break;
    case now:
      m.command_options |= command_option_now;
      break;
    case marked:
      m.command_options |= command_option_marked;
      break;
    case wait:
      m.command_options |= command_option_wait;
      break;
    case no_pager:
      break;
    case scope_user:
      note_setting(m, model_scope, position, "--user", false);
      break;
    case scope_global:
      note_setting(m, model_scope, position, "--global", false);
      break;
    case scope_system: {
      // A --system after a --system asks for what is done: no warning.
      model_seen const &before = m.settings[model_scope];
      bool again = before.position && before.other_system.empty();
      bool was_ignored = m.ignored;
      note_setting(m, model_scope, position, "", false);
      if (again) m.ignored = was_ignored;
      break;
    }
    case host:
      note_setting(m, model_host, position, long_name, false);
      break;
    case machine: {
      bool here = !strcmp(arg, ".host");
      note_setting(m, model_machine, position, here ? "" : long_name, here);
      break;
    }
    case root: {
      bool here = root_is_this_system(arg);
      note_setting(m, model_root, position, here ? "" : long_name, here);
      break;
    }
    case image:
      note_setting(m, model_image, position, long_name, false);
      break;
    case ignored:
      m.ignored = true;
      break;
  }
  return true;
}

// A word of two dashes: an exact name, else a prefix of exactly one row; an
// ambiguous prefix that may be a target option is unclear.
static bool read_long(model_line &m, std::vector<char *> const &argv, size_t *i, int position)
{
  char const *word = argv[*i] + 2;
  char const *equals = strchr(word, '=');
  std::string name(word, equals ? equals - word : strlen(word));
  model_option const *found = nullptr;
  std::vector<model_option const *> matches;
  for (auto const &option : model_long_options) {
    if (name == option.name) found = &option;
    if (!option.name.compare(0, name.size(), name)) matches.push_back(&option);
  }
  if (!found && matches.size() == 1) found = matches[0];
  if (!found) {
    bool target = false;
    for (auto const *option : matches) target = target || names_target(option->means);
    if (matches.size() > 1 && target) {
      note_unclear(m, position, "--" + name);
    } else {
      m.ignored = true;
    }
    return true;
  }
  char const *arg = nullptr;
  if (found->takes_argument) {
    if (equals) {
      arg = equals + 1;
    } else if (*i + 2 < argv.size()) {
      arg = argv[++*i];
    }
  }
  return apply(m, *found, arg, position);
}

// A cluster of letters; one that takes an argument takes the rest of the
// word, else the next word.
static bool read_letters(model_line &m, std::vector<char *> const &argv, size_t *i, int *position)
{
  char const *word = argv[*i];
  for (size_t j = 1; word[j]; ++j) {
    ++*position;
    model_option const *found = nullptr;
    for (auto const &letter : model_letters) {
      if (letter.name[0] == word[j]) found = &letter;
    }
    if (!found) {
      m.ignored = true;
      continue;
    }
    if (!found->takes_argument) {
      if (!apply(m, *found, nullptr, *position)) return false;
      continue;
    }
    char const *arg = word[j + 1] ? word + j + 1 : *i + 2 < argv.size() ? argv[++*i] : nullptr;
    return apply(m, *found, arg, *position);
  }
  return true;
}

// What the command line means, read word by word (argv ends in null).
static model_line read_model(std::vector<char *> const &argv)
{
  model_line m;
  int position = 0;
  size_t i = 1;
  for (; i + 1 < argv.size(); ++i) {
    char const *word = argv[i];
    if (!strcmp(word, "--")) {
      ++i;
      break;
    }
    bool more = true;
    if (word[0] != '-' || !word[1]) {
      ++position;
      m.operands.push_back(word);
    } else if (word[1] == '-') {
      more = read_long(m, argv, &i, ++position);
    } else {
      more = read_letters(m, argv, &i, &position);
    }
    if (!more) return m;
  }
  for (; i + 1 < argv.size(); ++i) m.operands.push_back(argv[i]);
  model_seen const *first = m.unclear.position ? &m.unclear : nullptr;
  for (auto const &seen : m.settings) {
    if (!seen.position) continue;
    if (seen.ignored) m.ignored = true;
    if (!seen.other_system.empty() && (!first || seen.position < first->position)) first = &seen;
  }
  if (first) m.other_system = first->other_system;
  return m;
}

// The parse against the model: operands, flags, the system named, and the
// command's entry.
static void check_line(command_line const &line, model_line const &m)
{
  if (line.operand_count != static_cast<int>(m.operands.size()) ||
      line.operands[line.operand_count]) {
    abort();
  }
  for (int i = 0; i < line.operand_count; ++i) {
    if (line.operands[i] != m.operands[i]) abort();
  }
  if (line.ignored != m.ignored || line.command_options != m.command_options ||
      status_quiet != m.quiet || (dry_run != 0) != m.dry_run ||
      m.other_system != line.other_system) {
    abort();
  }
  if (!line.operand_count) return;

  char const *command_word = line.operands[0];
  command_entry const *entry = command_entry_of(command_word);
  // An old spelling acts as the command it stands for, with that word.
  std::string const stands_for = expected_value(expected_old_spellings, command_word);
  std::string const own_word = stands_for.empty() ? command_word : stands_for;
  if (entry->word && own_word != entry->word) abort();
  if (!entry->word && expected_handler(command_word) != cmd_fallback) abort();
  std::string const now_subcommand = expected_now(command_word);
  unsigned const acted = expected_acted_options(command_word);
  if (entry->handler != expected_handler(command_word) ||
      entry->kind != expected_kind(command_word) ||
      entry->skipped_status != expected_skipped_status(command_word) ||
      entry->none_kept_status != (expected_in(expected_no_whatever_kept, command_word) ? 1 : 0) ||
      entry->acted_options != acted ||
      now_subcommand != (entry->now_subcommand ? entry->now_subcommand : "")) {
    abort();
  }
  if (command_ignores_options(&line, entry) != (m.ignored || (m.command_options & ~acted))) {
    abort();
  }

  std::vector<char const *> unit_args(line.operands + 1, line.operands + line.operand_count);
  if (!unit_args.empty()) fuzz_check_unit_filter(unit_args, fixed_catalogue);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz_silence_diagnostics();
  model_tables_init();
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
  status_quiet = false;
  command_line line = {};
  command_line_outcome outcome = command_line_parse(argc, argv.data(), &line);
  // The vector is read, never reordered.
  if (argv != original) abort();
  model_line const m = read_model(original);
  if (outcome != m.outcome) abort();
  if (outcome == command_line_run) check_line(line, m);
  alloc_free(line.operands);
  return 0;
}
