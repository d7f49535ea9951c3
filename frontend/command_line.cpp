// Option and command tables of the front end, and the pieces of the command
// line that main() puts together.
#include "command_line.hpp"

#include <getopt.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

extern "C" {
#include <skalibs/buffer.h>
#include <skalibs/strerr.h>
}

#include "commands.hpp"
#include "diagnostics.hpp"
#include "runner.hpp"

// The leading "-" has getopt_long hand each operand back in place (as code
// 1) instead of moving it: options and operands then mix in any order even
// where POSIXLY_CORRECT would stop the scan at the first operand.
static constexpr char const command_line_short_options[] = "-ht:p:P:alqfs:H:M:n:o:iTr";

// Codes of the rows without a short letter.
enum command_line_long_code {
  opt_version = 256,
  opt_reverse,
  opt_after,
  opt_before,
  opt_show_types,
  opt_failed,
  opt_job_mode,
  opt_fail,
  opt_irreversible,
  opt_ignore_dependencies,
  opt_value,
  opt_user,
  opt_system,
  opt_global,
  opt_wait,
  opt_no_block,
  opt_no_legend,
  opt_no_pager,
  opt_no_wall,
  opt_dry_run,
  opt_root,
  opt_no_reload,
  opt_kill_who,
  opt_no_ask_password,
  opt_runtime,
  opt_plain,
  opt_state,
  opt_with_dependencies,
  opt_preset_mode,
  opt_firmware_setup,
  opt_boot_loader_menu,
  opt_boot_loader_entry,
  opt_now,
  opt_message,
  opt_what,
  opt_reboot_argument,
  opt_image,
  opt_marked,
};

// Every option a caller of the unit manager may send. Those done as asked
// and those that say which system the call is for are in the tables below;
// every other one is accepted and ignored.
static struct option const long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {"type", required_argument, nullptr, 't'},
    {"property", required_argument, nullptr, 'p'},
    {"all", no_argument, nullptr, 'a'},
    {"reverse", no_argument, nullptr, opt_reverse},
    {"after", no_argument, nullptr, opt_after},
    {"before", no_argument, nullptr, opt_before},
    {"show-types", no_argument, nullptr, opt_show_types},
    {"failed", no_argument, nullptr, opt_failed},
    {"full", no_argument, nullptr, 'l'},
    {"job-mode", required_argument, nullptr, opt_job_mode},
    {"fail", no_argument, nullptr, opt_fail},
    {"irreversible", no_argument, nullptr, opt_irreversible},
    {"ignore-dependencies", no_argument, nullptr, opt_ignore_dependencies},
    {"ignore-inhibitors", no_argument, nullptr, 'i'},
    {"value", no_argument, nullptr, opt_value},
    {"user", no_argument, nullptr, opt_user},
    {"system", no_argument, nullptr, opt_system},
    {"global", no_argument, nullptr, opt_global},
    {"wait", no_argument, nullptr, opt_wait},
    {"no-block", no_argument, nullptr, opt_no_block},
    {"no-legend", no_argument, nullptr, opt_no_legend},
    {"no-pager", no_argument, nullptr, opt_no_pager},
    {"no-wall", no_argument, nullptr, opt_no_wall},
    {"dry-run", no_argument, nullptr, opt_dry_run},
    {"quiet", no_argument, nullptr, 'q'},
    {"root", required_argument, nullptr, opt_root},
    {"force", no_argument, nullptr, 'f'},
    {"no-reload", no_argument, nullptr, opt_no_reload},
    {"kill-who", required_argument, nullptr, opt_kill_who},
    {"signal", required_argument, nullptr, 's'},
    {"no-ask-password", no_argument, nullptr, opt_no_ask_password},
    {"host", required_argument, nullptr, 'H'},
    {"machine", required_argument, nullptr, 'M'},
    {"runtime", no_argument, nullptr, opt_runtime},
    {"lines", required_argument, nullptr, 'n'},
    {"output", required_argument, nullptr, 'o'},
    {"plain", no_argument, nullptr, opt_plain},
    {"state", required_argument, nullptr, opt_state},
    {"recursive", no_argument, nullptr, 'r'},
    {"with-dependencies", no_argument, nullptr, opt_with_dependencies},
    {"preset-mode", required_argument, nullptr, opt_preset_mode},
    {"firmware-setup", no_argument, nullptr, opt_firmware_setup},
    {"boot-loader-menu", required_argument, nullptr, opt_boot_loader_menu},
    {"boot-loader-entry", required_argument, nullptr, opt_boot_loader_entry},
    {"now", no_argument, nullptr, opt_now},
    {"message", required_argument, nullptr, opt_message},
    {"show-transaction", no_argument, nullptr, 'T'},
    {"what", required_argument, nullptr, opt_what},
    {"reboot-argument", required_argument, nullptr, opt_reboot_argument},
    {"image", required_argument, nullptr, opt_image},
    {"marked", no_argument, nullptr, opt_marked},
    {nullptr, 0, nullptr, 0},
};
static_assert(sizeof long_options / sizeof long_options[0] == 54, "53 rows and the end row");

// A skipped is-active or status must not read as "active": it exits as for
// an inactive unit, and a skipped is-enabled, is-failed or is-system-running
// answers no. Every other skipped call succeeds. is-failed answers no
// whatever its units: korrel reports no failed state. The power commands,
// kill and set-property are refused whatever the options and units say:
// korrel has no such step, and a caller that is told so can fall back to one
// that works.
command_entry const command_table[] = {
    {.word = "is-active",
     .handler = cmd_is_active,
     .skipped_status = tool_answer_inactive,
     .kind = command_needs_units},
    {.word = "status", .handler = cmd_status, .skipped_status = tool_answer_inactive},
    {.word = "start", .handler = cmd_hand_over, .kind = command_needs_units},
    {.word = "stop", .handler = cmd_hand_over, .kind = command_needs_units},
    {.word = "reload", .handler = cmd_hand_over, .kind = command_needs_units},
    {.word = "restart", .handler = cmd_hand_over, .kind = command_needs_units},
    {.word = "try-restart", .handler = cmd_try_restart, .kind = command_needs_units},
    {.word = "reload-or-restart",
     .handler = cmd_reload_or_restart,
     .kind = command_needs_units,
     .acted_options = command_option_marked},
    {.word = "try-reload-or-restart",
     .handler = cmd_try_reload_or_restart,
     .kind = command_needs_units},
    {.word = "list-unit-files", .handler = cmd_list_unit_files},
    {.word = "enable",
     .handler = cmd_apply_enablement,
     .kind = command_needs_units,
     .acted_options = command_option_now,
     .now_subcommand = "start"},
    {.word = "disable",
     .handler = cmd_apply_enablement,
     .kind = command_needs_units,
     .acted_options = command_option_now,
     .now_subcommand = "stop"},
    {.word = "is-enabled",
     .handler = cmd_is_enabled,
     .skipped_status = status_answer_no,
     .kind = command_needs_units},
    {.word = "is-failed",
     .handler = cmd_is_failed,
     .skipped_status = status_answer_no,
     .none_kept_status = status_answer_no,
     .kind = command_needs_units},
    {.word = "is-system-running",
     .handler = cmd_is_system_running,
     .skipped_status = status_answer_no,
     .kind = command_answered,
     .acted_options = command_option_wait},
    {.word = "mask",
     .handler = cmd_apply_enablement,
     .kind = command_needs_units,
     .acted_options = command_option_now,
     .now_subcommand = "stop"},
    {.word = "unmask", .handler = cmd_apply_enablement, .kind = command_needs_units},
    {.word = "daemon-reload", .handler = cmd_daemon_reload},
    {.word = "enqueue-marked", .handler = cmd_nothing_marked, .kind = command_answered},
    {.word = "enqueue-marked-jobs", .handler = cmd_nothing_marked, .kind = command_answered},
    {.word = "halt", .handler = cmd_refuse, .kind = command_refused},
    {.word = "poweroff", .handler = cmd_refuse, .kind = command_refused},
    {.word = "reboot", .handler = cmd_refuse, .kind = command_refused},
    {.word = "kexec", .handler = cmd_refuse, .kind = command_refused},
    {.word = "soft-reboot", .handler = cmd_refuse, .kind = command_refused},
    {.word = "suspend", .handler = cmd_refuse, .kind = command_refused},
    {.word = "hibernate", .handler = cmd_refuse, .kind = command_refused},
    {.word = "hybrid-sleep", .handler = cmd_refuse, .kind = command_refused},
    {.word = "suspend-then-hibernate", .handler = cmd_refuse, .kind = command_refused},
    {.word = "kill", .handler = cmd_refuse, .kind = command_refused},
    {.word = "set-property", .handler = cmd_refuse, .kind = command_refused},
    {.word = nullptr, .handler = cmd_fallback},
};

// Old spellings that the unit manager still accepts, and the word of the
// command each stands for. Such a word acts as that command, while every
// line of the call names the word as typed.
struct command_old_spelling {
  char const *word;
  char const *stands_for;
};

static command_old_spelling const command_old_spellings[] = {
    {"force-reload", "try-reload-or-restart"},
    {"reload-or-try-restart", "try-reload-or-restart"},
    {"condreload", "try-reload-or-restart"},
    {"condrestart", "try-restart"},
    {"condstop", "stop"},
};

// The options done as asked, besides help and version: none of them is
// ignored.
static void command_line_set_dry_run(command_line *) { dry_run = 1; }
static void command_line_set_quiet(command_line *) { status_quiet = true; }
static void command_line_set_now(command_line *line)
{
  line->command_options |= command_option_now;
}
static void command_line_set_marked(command_line *line)
{
  line->command_options |= command_option_marked;
}
static void command_line_set_wait(command_line *line)
{
  line->command_options |= command_option_wait;
}
// Nothing is paged, as asked.
static void command_line_set_no_pager(command_line *) {}

struct command_line_flag_option {
  int code;
  void (*set)(command_line *line);
};

static command_line_flag_option const command_line_flag_options[] = {
    {opt_dry_run, command_line_set_dry_run}, {'q', command_line_set_quiet},
    {opt_now, command_line_set_now},         {opt_marked, command_line_set_marked},
    {opt_wait, command_line_set_wait},       {opt_no_pager, command_line_set_no_pager},
};

static command_line_flag_option const *command_line_flag_option_of(int option)
{
  for (auto const &row : command_line_flag_options) {
    if (row.code == option) return &row;
  }
  return nullptr;
}

// --root names this system when empty or when it resolves to "/".
static bool command_line_root_is_this_system(char const *dir)
{
  char resolved[PATH_MAX];
  return !*dir || (realpath(dir, resolved) && !strcmp(resolved, "/"));
}

// --machine names this system only as ".host".
static bool command_line_machine_is_this_system(char const *name) { return !strcmp(name, ".host"); }

// What a caller can say about which system a call is for. The last option of
// each setting decides it, as for the unit manager itself.
enum command_line_setting {
  setting_scope,  // --system, --user, --global
  setting_host,
  setting_machine,
  setting_root,
  setting_image,
  setting_unclear,  // not a setting: the first option whose target is unclear
  setting_count,
};

// The options of those settings, by code: the name the skip line gives
// (null: the option names this system, as asked) and the test for an
// argument that still names this system, though the option is ignored (null:
// the argument does not matter).
struct command_line_system_option {
  int code;
  command_line_setting setting;
  char const *long_name;
  bool (*names_this_system)(char const *arg);
};

static command_line_system_option const command_line_system_options[] = {
    {opt_root, setting_root, "--root", command_line_root_is_this_system},
    {'H', setting_host, "--host", nullptr},
    {'M', setting_machine, "--machine", command_line_machine_is_this_system},
    {opt_image, setting_image, "--image", nullptr},
    {opt_user, setting_scope, "--user", nullptr},
    {opt_global, setting_scope, "--global", nullptr},
    {opt_system, setting_scope, nullptr, nullptr},
};

// The last option seen of a setting, or the first whose target is unclear:
// where it stood among the options (0: none seen), the text of the other
// system it names (name_len bytes of it; null: this system), and whether it
// was ignored.
struct command_line_setting_seen {
  int position;
  char const *other_system;
  size_t name_len;
  bool ignored;
};

// The row of a getopt_long result, or null.
static command_line_system_option const *command_line_system_option_of(int option)
{
  for (auto const &row : command_line_system_options) {
    if (row.code == option) return &row;
  }
  return nullptr;
}

// An argument given to an option that takes none ("--dry-run=x") is an
// option error of getopt_long, which names the option in optopt. The option
// still means what it says: a caller who asked for a dry run, or named
// another system, never gets the real thing here. A missing argument, as for
// a last "-H", stays an error, which command_line_unclear_target reads.
static int command_line_option_meant(int option)
{
  if (option != '?' || !optopt) return option;
  for (struct option const *row = long_options; row->name; ++row) {
    if (row->val == optopt) return row->has_arg == no_argument ? optopt : option;
  }
  return option;
}

// Records the option of a setting; the one it overrides was ignored, but for
// a --system after a --system, which asks for what is done.
static void command_line_note_system_option(command_line_system_option const *row, int position,
                                            command_line_setting_seen *settings, command_line *line)
{
  command_line_setting_seen *seen = settings + row->setting;
  bool system_again = !row->long_name && !seen->other_system && !seen->ignored;
  if (seen->position && !system_again) line->ignored = true;
  if (!row->long_name) {
    *seen = {position, nullptr, 0, false};
  } else if (row->names_this_system && row->names_this_system(optarg)) {
    *seen = {position, nullptr, 0, true};
  } else {
    *seen = {position, row->long_name, strlen(row->long_name), false};
  }
}

// The row of an option that says which system, and takes its target as
// argument.
static bool command_line_names_target(struct option const *row)
{
  return row->has_arg == required_argument && command_line_system_option_of(row->val);
}

// The text of an option error whose target is unclear, and its length: the
// long name of such an option with its argument missing (-H at the end), or
// the word as typed up to any "=", for an ambiguous abbreviation one of
// whose rows is such an option ("--h": host or help). Null: any other error,
// which is ignored.
static char const *command_line_unclear_target(int option, char const *const *argv, size_t *len)
{
  if (option != '?') return nullptr;
  if (optopt) {
    // A required argument missing: getopt_long names the option in optopt.
    command_line_system_option const *row = command_line_system_option_of(optopt);
    if (!row || !row->long_name) return nullptr;
    *len = strlen(row->long_name);
    return row->long_name;
  }
  // An unknown or ambiguous long option, in the word just passed.
  char const *word = argv[optind - 1];
  if (word[0] != '-' || word[1] != '-') return nullptr;
  size_t name_len = strcspn(word + 2, "=");
  int matches = 0;
  bool target = false;
  for (struct option const *row = long_options; row->name; ++row) {
    if (strncmp(row->name, word + 2, name_len) != 0) continue;
    ++matches;
    target = target || command_line_names_target(row);
  }
  if (matches < 2 || !target) return nullptr;
  *len = 2 + name_len;
  return word;
}

// Keeps the first option whose target is unclear; no later one changes what
// it names.
static void command_line_note_unclear_target(char const *text, size_t len, int position,
                                             command_line_setting_seen *unclear)
{
  if (!unclear->position) *unclear = {position, text, len, false};
}

// Of the deciding options that name another system, and the first whose
// target is unclear, the one that comes first names it; those that name this
// one were ignored, unless done as asked.
static void command_line_decide_system(command_line_setting_seen const *settings,
                                       command_line *line)
{
  command_line_setting_seen const *first = nullptr;
  for (int setting = 0; setting < setting_count; ++setting) {
    command_line_setting_seen const &seen = settings[setting];
    if (!seen.position) continue;
    if (seen.ignored) line->ignored = true;
    if (seen.other_system && (!first || seen.position < first->position)) first = &seen;
  }
  if (!first) return;
  size_t len = first->name_len < sizeof line->other_system - 1 ? first->name_len
                                                               : sizeof line->other_system - 1;
  memcpy(line->other_system, first->other_system, len);
  line->other_system[len] = 0;
}

command_line_outcome command_line_parse(int argc, char **argv, command_line *line)
{
  auto operands =
      static_cast<char const **>(pellworth_alloc((argc + 1) * sizeof(char const *), "memory"));
  *line = {.operands = operands,
           .operand_count = 0,
           .ignored = false,
           .command_options = 0,
           .other_system = ""};
  command_line_setting_seen settings[setting_count] = {};
  for (int position = 1;; ++position) {
    int option = command_line_option_meant(
        getopt_long(argc, argv, command_line_short_options, long_options, nullptr));
    if (option == -1) break;
    if (option == 'h') return command_line_help;
    if (option == opt_version) return command_line_version;
    size_t unclear_len = 0;
    if (option == 1) {
      line->operands[line->operand_count++] = optarg;
    } else if (command_line_flag_option const *flag = command_line_flag_option_of(option)) {
      flag->set(line);
    } else if (command_line_system_option const *row = command_line_system_option_of(option)) {
      command_line_note_system_option(row, position, settings, line);
    } else if (char const *text = command_line_unclear_target(option, argv, &unclear_len)) {
      command_line_note_unclear_target(text, unclear_len, position, settings + setting_unclear);
    } else {
      // Any other row, "P", an unknown option, a missing or unexpected
      // argument, any other ambiguous abbreviation.
      line->ignored = true;
    }
  }
  // What follows "--".
  while (optind < argc) line->operands[line->operand_count++] = argv[optind++];
  line->operands[line->operand_count] = nullptr;
  command_line_decide_system(settings, line);
  return command_line_run;
}

command_entry const *command_entry_of(char const *word)
{
  for (auto const &old : command_old_spellings) {
    if (!strcmp(old.word, word)) {
      word = old.stands_for;
      break;
    }
  }
  command_entry const *entry = command_table;
  while (entry->word && strcmp(entry->word, word) != 0) ++entry;
  return entry;
}

bool command_ignores_options(command_line const *line, command_entry const *command)
{
  return line->ignored || (line->command_options & ~command->acted_options) != 0;
}

// Where the usage is: a man: URI, which man viewers and desktop help open.
static constexpr char const command_manual_page[] = "man:tavrel(1)";

void command_die_pointing_to_manual(int exit_code)
{
  char const *pieces[] = {PROG, ": usage: ", "see ", command_manual_page};
  strerr_diev(exit_code, pieces, std::size(pieces));
}

void command_warn_ignored_options()
{
  char const *pieces[] = {PROG, ": warning: ", "some command-line options were ignored"};
  strerr_warnv(pieces, std::size(pieces));
}

int command_skip_other_system(char const *command_word, command_entry const *command,
                              char const *option)
{
  char const *pieces[] = {
      PROG, ": info: ", "tavrel ", command_word, ": skipped, ", option, " names another system"};
  strerr_warnv(pieces, std::size(pieces));
  return command->skipped_status;
}

int command_nothing_marked(char const *command_word, char const *option)
{
  char const *pieces[] = {PROG,         ": info: ", "tavrel ",
                          command_word, option,     ": nothing is marked on korrel"};
  strerr_warnv(pieces, std::size(pieces));
  return 0;
}

void command_write_version()
{
  // No newline after the version, and write results do not matter here.
  buffer_puts(buffer_2, PROG);
  buffer_puts(buffer_2, ": version: ");
  buffer_putsflush(buffer_2, "0.1.0.0");
}

int cmd_daemon_reload(char const *, char const *const *)
{
  char const *pieces[] = {
      PROG,
      ": info: ", "daemon-reload: no-op on korrel (the database is compiled when units change)"};
  strerr_warnv(pieces, std::size(pieces));
  return 0;
}

int cmd_refuse(char const *word, char const *const *)
{
  char const *pieces[] = {PROG, ": fatal: ", "tavrel ", word, ": not carried out on korrel"};
  strerr_diev(pellworth_exit_refused, pieces, std::size(pieces));
}

// Nothing is marked for a deferred restart: set-property, which marks, is
// refused.
int cmd_nothing_marked(char const *word, char const *const *)
{
  return command_nothing_marked(word, "");
}

int cmd_fallback(char const *, char const *const *) { return 0; }
