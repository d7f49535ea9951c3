// Runs the front end against the stand-in control tool in a fresh state
// directory, and reads back what the stand-in was asked to do.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "process.hpp"

namespace tv
{

// What the stand-in's database holds before a run.
struct setup {
  std::string known = "a\nb\nc\n";  // listall prints this byte for byte
  std::vector<std::string> up = {}, enabled = {}, masked = {};
  // {"isup.a", "exit 1\n"}: the file faults/isup.a with that content.
  std::vector<std::pair<std::string, std::string>> faults = {};
  bool boot_transition = false;
};

// One call of the stand-in, as its log recorded it.
struct call {
  int pid = 0;
  int ppid = 0;
  std::vector<std::string> argv = {};
};

// A state directory of its own; removed when the object goes.
class state
{
 public:
  explicit state(setup const &s = {});
  ~state();
  state(state const &) = delete;
  state &operator=(state const &) = delete;

  std::string const &dir() const { return dir_; }
  void fault(std::string const &name, std::string const &directives) const;
  bool has(std::string const &flag, std::string const &name) const;
  std::vector<call> calls() const;

  // A PATH directory of this state's own with a symlink tolvex to the
  // stand-in, which a fault may remove.
  std::string private_bin() const;

 private:
  std::string dir_;
};

struct outcome {
  kc::run_result r = {};
  // Each logged call as "exec SUB ARGS..." (same pid as the front end),
  // "child SUB ARGS..." (the front end is its parent) or "other ...",
  // arguments joined by one blank, an empty one shown as ''. A first
  // argument other than "tolvex" is shown as "[argv0=...]".
  std::vector<std::string> calls = {};
};

// The front end (program; empty: the one built or installed) run with args
// after its name, in the state st, with options as kc::run takes them.
// options.env_set adds to or replaces PATH (by default the stand-in
// directory first, then the test's own PATH) and KC_TOLVEX_STATE, the
// state's directory.
outcome run(state const &st, std::vector<std::string> const &args, kc::run_options options = {},
            std::string const &program = {});

// The usage pointer line that --help writes: a man: URI of the page
// installed under the command name.
std::string const &usage_pointer();

std::string const standin_dir = KC_STANDIN_PATH_DIR;
std::string const warning = "pellworth: warning: some command-line options were ignored\n";
std::string skipped(std::string const &word, std::string const &name);
// The info line for a unit of a type that korrel does not run.
std::string other_type(std::string const &word, std::string const &name);
std::string dry_exec(std::string const &rest);
std::string dry_spawn(std::string const &rest);

// A table row: the front end run with args in a fresh state made from db,
// and every observable checked. Written with designated initialisers; a
// field left out expects its default (no output, no calls, status 0).
struct row {
  std::string what = {};
  setup db = {};
  std::vector<std::string> args = {};

  // How it runs: options as run() takes them; path makes the PATH in the
  // fresh state (null: the stand-in directory first), which an entry of
  // options.env_set still replaces; a row with a session runs in that state,
  // kept from row to row, instead of one made from db.
  kc::run_options options = {};
  std::function<std::string(state const &)> path = {};
  state const *session = nullptr;

  // What it does: exit with status, or die by signal (the front end's
  // process, by then the exec'd tool); a row gives one of the two.
  int status = 0;
  int signal = 0;
  std::string out = {};
  std::string err = {};
  std::vector<std::string> calls = {};
};

void check_rows(std::vector<row> const &rows);

}  // namespace tv
