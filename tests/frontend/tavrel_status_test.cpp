// is-active, status, is-enabled and list-unit-files: the word tables, how
// the exit codes fold into the result, units that korrel does not know, the
// listing, and a closed standard output.
#include <gtest/gtest.h>
#include <csignal>

#include "tavrel_harness.hpp"

namespace
{

using tv::dry_spawn;
using tv::other_type;
using tv::row;
using tv::skipped;

// Expected text is compared exactly, so the tabs and the line end count. The failure rows below
// still expect this header when listforecast exits non-zero, which pins that it is written before
// the listing is known to be good.
std::string const header = "UNIT FILE\t\t\t\tSTATE\n";
// Expected only where listforecast ended with 0 or, in a dry run, was not started. A failed
// listing must end without this line, so that a cut-off list cannot pass for a whole one.
std::string const closing = "No unit files listed.\n\n";
// One catalogue read, then one query per unit in the order given. It also fits a call with an
// unknown unit between a and b, since such a unit starts no child.
std::vector<std::string> const isup_a_b = {"child listall", "child isup a", "child isup b"};

// The same call as status: the same queries, words and exit status; the info
// lines name the word as typed.
std::vector<row> as_status(std::vector<row> rows)
{
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty: an empty one matches at each
  // position and the loop would not end.
  auto replace_all = [](std::string text, std::string const &from, std::string const &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
      at += to.size();
    }
    return text;
  };
  // The rows came in by value, so these edits leave the caller's list as it was. Status, stdout
  // and calls are not touched, and that is the claim under test: both words must give the same
  // there.
  for (auto &r : rows) {
    r.what = "status: " + r.what;
    for (auto &arg : r.args) {
      // Whole arguments are compared, so options and unit names stay. A unit named exactly like
      // the command would be renamed as well, so rows passed in here must not use one.
      if (arg == "is-active") arg = "status";
    }
    // The pattern ends in a space, so only a command word followed by a space is renamed. The
    // lines that a dry run prints for its queries do not hold the pattern and have to be identical
    // for both words.
    r.err = replace_all(r.err, "tavrel is-active ", "tavrel status ");
  }
  return rows;
}

// Each row as is-active, then as status.
void check_as_both(std::vector<row> const &rows)
{
  // Rows given here must use is-active, or the second pass would merely repeat the first. They
  // must also name a unit, because without one the two commands differ: is-active is a usage error
  // with 100, status succeeds silently.
  tv::check_rows(rows);
  tv::check_rows(as_status(rows));
}

// The result is the last non-zero code, neither the first nor the largest: 3 then 1 gives 1, 1
// then 3 gives 3, and 3 then 0 stays 3. A later success does not clear an earlier failure.
TEST(TavrelStatus, IsActiveWordsAndResult)
{
  // Designated initialisers must follow the order of declaration, so a new row keeps the sequence
  // what, db, args, status, out, err, calls. A fault keyed "isup.b" hits that unit alone. In the
  // row where the tool prints text, the text stands after the word for a and before the word for
  // b, so each answer has to be written out before the next child starts. A duplicate on the
  // command line is queried again, whereas a duplicate in the catalogue adds no query.
  check_as_both({
      {.what = "active then inactive",
       .db = {.up = {"a"}},
       .args = {"is-active", "a", "b"},
       .status = 3,
       .out = "active\ninactive\n",
       .calls = isup_a_b},
      {.what = "inactive then active",
       .db = {.up = {"b"}},
       .args = {"is-active", "a", "b"},
       .status = 3,
       .out = "inactive\nactive\n",
       .calls = isup_a_b},
      {.what = "all active",
       .db = {.up = {"a", "b"}},
       .args = {"is-active", "a", "b"},
       .out = "active\nactive\n",
       .calls = isup_a_b},
      {.what = "the last non-zero code: 3 then 1",
       .db = {.faults = {{"isup.a", "exit 3\n"}, {"isup.b", "exit 1\n"}}},
       .args = {"is-active", "a", "b"},
       .status = 1,
       .out = "inactive\nunknown\n",
       .calls = isup_a_b},
      {.what = "the last non-zero code: 1 then 3",
       .db = {.faults = {{"isup.a", "exit 1\n"}, {"isup.b", "exit 3\n"}}},
       .args = {"is-active", "a", "b"},
       .status = 3,
       .out = "unknown\ninactive\n",
       .calls = isup_a_b},
      {.what = "duplicates are asked twice",
       .db = {.up = {"a"}},
       .args = {"is-active", "a", "a.service"},
       .out = "active\nactive\n",
       .calls = {"child listall", "child isup a", "child isup a"}},
      {.what = "a name that listall prints twice is one name",
       .db = {.known = "a\na\nb\n", .up = {"a", "b"}},
       .args = {"is-active", "a", "b"},
       .out = "active\nactive\n",
       .calls = isup_a_b},
      {.what = "the tool's output comes before the word",
       .db = {.faults = {{"isup.b", "stdout from the tool\\n\nstderr a note\\n\n"}}},
       .args = {"is-active", "a", "b"},
       .status = 3,
       .out = "inactive\nfrom the tool\ninactive\n",
       .err = "a note\n",
       .calls = isup_a_b},
      {.what = "dry run: every unit active",
       .args = {"--dry-run", "is-active", "a", "b"},
       .out = "active\nactive\n",
       .err = dry_spawn("isup a") + dry_spawn("isup b"),
       .calls = {"child listall"}},
  });
}

// Without a unit, is-active and is-failed are usage errors, while status,
// the word that also shows a whole system, answers nothing and succeeds.
TEST(TavrelStatus, NoUnitGiven)
{
  // No calls are expected in these rows, not even listall: a missing unit is settled before the
  // catalogue is read. The -q row shows that quiet does not suppress the usage error.
  tv::check_rows({
      {.what = "is-active",
       .args = {"is-active"},
       .status = 100,
       .err = "pellworth: usage: tavrel is-active <unit> [<unit>...]\n"},
      {.what = "is-failed",
       .args = {"-q", "is-failed"},
       .status = 100,
       .err = "pellworth: usage: tavrel is-failed <unit> [<unit>...]\n"},
      {.what = "status", .args = {"status"}},
      {.what = "status, dry run", .args = {"--dry-run", "status"}},
  });
}

// A unit that korrel does not know, or of a type it does not run, is not
// active: it gets its info line and no word, and it makes a call whose
// queries all gave 0, or that ran none, exit 3. A target changes nothing. A
// dry run reads the catalogue for real, so it answers the same.
TEST(TavrelStatus, AUnitNotKnownIsNotActive)
{
  // The 3 for an unknown unit only fills in for a result of 0. With a giving 1, nosuch skipped and
  // b giving 0, the queries fold to 1 and 1 stays. A name loses its .service suffix before it is
  // looked up and reported, while a.b and php8.2-fpm are taken whole as service names. Info lines
  // come before the dry-run lines because all units are sorted out before the first query. The
  // list is not const, as the loop below adds to it.
  std::vector<row> rows = {
      {.what = "the only unit",
       .args = {"is-active", "nosuch"},
       .status = 3,
       .err = skipped("is-active", "nosuch"),
       .calls = {"child listall"}},
      {.what = "after a unit that is up",
       .db = {.up = {"a"}},
       .args = {"is-active", "a", "nosuch"},
       .status = 3,
       .out = "active\n",
       .err = skipped("is-active", "nosuch"),
       .calls = {"child listall", "child isup a"}},
      {.what = "before a unit that is up",
       .db = {.up = {"a"}},
       .args = {"is-active", "nosuch.service", "a"},
       .status = 3,
       .out = "active\n",
       .err = skipped("is-active", "nosuch"),
       .calls = {"child listall", "child isup a"}},
      {.what = "the last non-zero code still wins",
       .db = {.up = {"b"}, .faults = {{"isup.a", "exit 1\n"}}},
       .args = {"is-active", "a", "nosuch", "b"},
       .status = 1,
       .out = "unknown\nactive\n",
       .err = skipped("is-active", "nosuch"),
       .calls = isup_a_b},
      {.what = "with a dropped suffix",
       .args = {"is-active", "nosuch", "sysinit.target"},
       .status = 3,
       .err = skipped("is-active", "nosuch"),
       .calls = {"child listall"}},
      {.what = "a dropped suffix alone: the system is up",
       .args = {"is-active", "sysinit.target"},
       .calls = {"child listall"}},
      {.what = "a target beside a unit that is up",
       .db = {.up = {"a"}},
       .args = {"is-active", "multi-user.target", "a"},
       .out = "active\n",
       .calls = {"child listall", "child isup a"}},
      {.what = "a socket after a unit that is up",
       .db = {.up = {"a"}},
       .args = {"is-active", "a.service", "ssh.socket"},
       .status = 3,
       .out = "active\n",
       .err = other_type("is-active", "ssh.socket"),
       .calls = {"child listall", "child isup a"}},
      {.what = "a socket alone",
       .args = {"is-active", "ssh.socket"},
       .status = 3,
       .err = other_type("is-active", "ssh.socket"),
       .calls = {"child listall"}},
      {.what = "a dotted name not listed",
       .db = {.up = {"a"}},
       .args = {"is-active", "a", "a.b"},
       .status = 3,
       .out = "active\n",
       .err = skipped("is-active", "a.b"),
       .calls = {"child listall", "child isup a"}},
      {.what = "a dotted service name that is down",
       .db = {.known = "php8.2-fpm\n"},
       .args = {"is-active", "php8.2-fpm"},
       .status = 3,
       .out = "inactive\n",
       .calls = {"child listall", "child isup php8.2-fpm"}},
      {.what = "dry run: the catalogue is read for real",
       .args = {"--dry-run", "is-active", "a", "nosuch"},
       .status = 3,
       .out = "active\n",
       .err = skipped("is-active", "nosuch") + dry_spawn("isup a"),
       .calls = {"child listall"}},
  };
  // Where no query runs, a dry run changes nothing at all.
  for (size_t i = 0, count = rows.size(); i < count; ++i) {
    // Picks the rows whose one expected child is the catalogue read. The row count was taken
    // before the loop; appended rows match this test too, so a bound that grew with the vector
    // would keep the loop running for ever.
    if (rows[i].calls != std::vector<std::string>{"child listall"}) continue;
    // This has to be a copy. A reference would change the row it was made from, and it would
    // dangle once push_back moves the vector's storage.
    row dry = rows[i];
    dry.what = "dry run, " + dry.what;
    // The option goes in front of the command word, as in the hand-written dry-run rows. Expected
    // status, stdout, stderr and calls are left alone, so the dry run has to match the plain run
    // in all of them.
    dry.args.insert(dry.args.begin(), "--dry-run");
    // Appending can invalidate iterators, which is why the loop counts by index and is not a
    // range-for.
    rows.push_back(dry);
  }
  // Called after the loop, so the added dry-run rows are checked under both command words too.
  check_as_both(rows);
}

// Codes of one isup or isenabled child: the word, and the status it gives.
TEST(TavrelStatus, ExitCodeFolding)
{
  // One child ending, and what is expected of the two families of commands. No status is stored
  // for is-enabled, since it follows from the word.
  struct code_case {
    // A line of the fault script, with its line end. Below it is keyed by the bare query name,
    // without a unit, and so applies to whichever unit is asked.
    std::string fault;
    std::string active_word;
    // Exit codes up to 128 pass through unchanged and higher ones become 128, so 200 and 255 both
    // give 128. Death by a signal gives 128 plus its number: 9 gives 137, 15 gives 143. The cap
    // keeps a large exit code from looking like a signal.
    int active_status;
    // Only 0 and 1 have a meaning of their own for isenabled. Code 3, which means inactive for
    // isup, is unknown here.
    std::string enabled_word;
  };
  // 127, 128 and 200 stand on both sides of the cap, so a bound that is off by one shows up. Each
  // entry yields four rows, 44 in all.
  code_case const cases[] = {
      {"exit 0\n", "active", 0, "enabled"},       {"exit 1\n", "unknown", 1, "disabled"},
      {"exit 2\n", "unknown", 2, "unknown"},      {"exit 3\n", "inactive", 3, "unknown"},
      {"exit 4\n", "unknown", 4, "unknown"},      {"exit 127\n", "unknown", 127, "unknown"},
      {"exit 128\n", "unknown", 128, "unknown"},  {"exit 200\n", "unknown", 128, "unknown"},
      {"exit 255\n", "unknown", 128, "unknown"},  {"signal 9\n", "unknown", 137, "unknown"},
      {"signal 15\n", "unknown", 143, "unknown"},
  };
  std::vector<row> rows;
  for (auto const &c : cases) {
    rows.push_back({.what = "is-active, isup: " + c.fault,
                    .db = {.faults = {{"isup", c.fault}}},
                    .args = {"is-active", "a"},
                    .status = c.active_status,
                    .out = c.active_word + "\n",
                    .calls = {"child listall", "child isup a"}});
    // The word follows the child's code but the status does not: signal 9 gives "unknown" with 1
    // here, where is-active gives 137.
    rows.push_back({.what = "is-failed, isup: " + c.fault,
                    .db = {.faults = {{"isup", c.fault}}},
                    .args = {"is-failed", "a"},
                    .status = 1,
                    .out = c.active_word + "\n",
                    .calls = {"child listall", "child isup a"}});
    // Written out beside the others and not made by as_status, because this list mixes several
    // commands.
    rows.push_back({.what = "status, isup: " + c.fault,
                    .db = {.faults = {{"isup", c.fault}}},
                    .args = {"status", "a"},
                    .status = c.active_status,
                    .out = c.active_word + "\n",
                    .calls = {"child listall", "child isup a"}});
    // The child's code is not passed on: anything but "enabled" gives 1. Exit 2, for example,
    // yields "unknown" and 1, and so does signal 9.
    rows.push_back({.what = "is-enabled, isenabled: " + c.fault,
                    .db = {.faults = {{"isenabled", c.fault}}},
                    .args = {"is-enabled", "a"},
                    .status = c.enabled_word == "enabled" ? 0 : 1,
                    .out = c.enabled_word + "\n",
                    .calls = {"child listall", "child isenabled a"}});
  }
  tv::check_rows(rows);
}

// is-enabled answers yes (0) only when every unit given was answered
// "enabled"; a unit not known to korrel or of another type is not, and a
// target counts for nothing.
TEST(TavrelStatus, IsEnabledWordsAndResult)
{
  // The same shape as the isup list: the catalogue once, then one query per unit in order, going
  // on after a negative answer.
  std::vector<std::string> const isenabled_a_b = {"child listall", "child isenabled a",
                                                  "child isenabled b"};
  // Unlike is-active, there is no last code that wins: codes 1 and 2 give 1, and so does a
  // disabled unit followed by an enabled one. A target alone leaves nothing to say no and gives 0,
  // while an unknown unit alone gives 1. Quiet removes the word but the query still runs, as the
  // status depends on it. In a dry run every queried unit counts as enabled, so only a skipped one
  // can turn the result into 1.
  tv::check_rows({
      {.what = "from the database",
       .db = {.enabled = {"a"}, .masked = {"b"}},
       .args = {"is-enabled", "a", "b"},
       .status = 1,
       .out = "enabled\ndisabled\n",
       .calls = isenabled_a_b},
      {.what = "disabled before enabled",
       .db = {.enabled = {"b"}},
       .args = {"is-enabled", "a", "b"},
       .status = 1,
       .out = "disabled\nenabled\n",
       .calls = isenabled_a_b},
      {.what = "all enabled",
       .db = {.enabled = {"a", "b"}},
       .args = {"is-enabled", "a", "b"},
       .out = "enabled\nenabled\n",
       .calls = isenabled_a_b},
      {.what = "codes 1 and 2",
       .db = {.faults = {{"isenabled.a", "exit 1\n"}, {"isenabled.b", "exit 2\n"}}},
       .args = {"is-enabled", "a", "b"},
       .status = 1,
       .out = "disabled\nunknown\n",
       .calls = isenabled_a_b},
      {.what = "quiet, disabled: the status alone",
       .args = {"-q", "is-enabled", "a"},
       .status = 1,
       .calls = {"child listall", "child isenabled a"}},
      {.what = "a unit not known to korrel",
       .db = {.enabled = {"a"}},
       .args = {"is-enabled", "a", "nosuch"},
       .status = 1,
       .out = "enabled\n",
       .err = tv::skipped("is-enabled", "nosuch"),
       .calls = {"child listall", "child isenabled a"}},
      {.what = "only a unit not known to korrel",
       .args = {"is-enabled", "nosuch"},
       .status = 1,
       .err = tv::skipped("is-enabled", "nosuch"),
       .calls = {"child listall"}},
      {.what = "a timer is not enabled",
       .db = {.enabled = {"a"}},
       .args = {"is-enabled", "a", "apt.timer"},
       .status = 1,
       .out = "enabled\n",
       .err = other_type("is-enabled", "apt.timer"),
       .calls = {"child listall", "child isenabled a"}},
      {.what = "a target alone",
       .args = {"is-enabled", "sysinit.target"},
       .calls = {"child listall"}},
      {.what = "a target and a unit: the unit's answer",
       .db = {.enabled = {"a"}},
       .args = {"is-enabled", "multi-user.target", "a"},
       .out = "enabled\n",
       .calls = {"child listall", "child isenabled a"}},
      {.what = "dry run, a unit not known to korrel",
       .args = {"--dry-run", "is-enabled", "a", "nosuch"},
       .status = 1,
       .out = "enabled\n",
       .err = tv::skipped("is-enabled", "nosuch") + dry_spawn("isenabled a"),
       .calls = {"child listall"}},
      {.what = "dry run, only a unit not known to korrel",
       .args = {"--dry-run", "is-enabled", "nosuch"},
       .status = 1,
       .err = tv::skipped("is-enabled", "nosuch"),
       .calls = {"child listall"}},
      {.what = "dry run, a target counts for nothing",
       .args = {"--dry-run", "is-enabled", "multi-user.target", "b"},
       .out = "enabled\n",
       .err = dry_spawn("isenabled b"),
       .calls = {"child listall"}},
      {.what = "no unit",
       .args = {"is-enabled"},
       .status = 100,
       .err = "pellworth: usage: tavrel is-enabled <unit> [<unit>...]\n"},
      {.what = "dry run",
       .args = {"--dry-run", "is-enabled", "a"},
       .out = "enabled\n",
       .err = dry_spawn("isenabled a"),
       .calls = {"child listall"}},
  });
}

// korrel reports no failed state: is-failed writes the words of is-active
// and answers no (1), whatever the queries say. is-system-running answers
// "running", runs nothing and succeeds.
TEST(TavrelStatus, IsFailedAndIsSystemRunning)
{
  // A target alone gives 1 here, though the same call with is-active gives 0. The
  // is-system-running rows list no calls, so units given to it are not even looked up and draw no
  // info line. With -H the word is withheld and the status is 1, since "running" would speak for
  // the wrong system. --wait draws a warning only beside another command, and that command still
  // runs.
  tv::check_rows({
      {.what = "is-failed, up and down",
       .db = {.up = {"a"}},
       .args = {"is-failed", "a", "b"},
       .status = 1,
       .out = "active\ninactive\n",
       .calls = isup_a_b},
      {.what = "is-failed, a unit not known to korrel",
       .db = {.up = {"a"}},
       .args = {"is-failed", "a", "nosuch"},
       .status = 1,
       .out = "active\n",
       .err = skipped("is-failed", "nosuch"),
       .calls = {"child listall", "child isup a"}},
      {.what = "is-failed, a socket",
       .args = {"is-failed", "ssh.socket"},
       .status = 1,
       .err = other_type("is-failed", "ssh.socket"),
       .calls = {"child listall"}},
      {.what = "is-failed, a target",
       .args = {"is-failed", "multi-user.target"},
       .status = 1,
       .calls = {"child listall"}},
      {.what = "is-failed, dry run",
       .args = {"--dry-run", "is-failed", "a"},
       .status = 1,
       .out = "active\n",
       .err = dry_spawn("isup a"),
       .calls = {"child listall"}},
      {.what = "is-failed, quiet",
       .args = {"--quiet", "is-failed", "a"},
       .status = 1,
       .calls = {"child listall", "child isup a"}},
      {.what = "is-system-running", .args = {"is-system-running"}, .out = "running\n"},
      {.what = "is-system-running with units: no listall",
       .args = {"is-system-running", "a", "nosuch"},
       .out = "running\n"},
      {.what = "is-system-running with a socket: no info line",
       .args = {"is-system-running", "ssh.socket"},
       .out = "running\n"},
      {.what = "is-system-running waits for nothing, with no warning",
       .args = {"--dry-run", "is-system-running", "--wait"},
       .out = "running\n"},
      {.what = "is-system-running, quiet", .args = {"-q", "is-system-running"}},
      {.what = "is-system-running of another host",
       .args = {"-H", "h", "is-system-running"},
       .status = 1,
       .err = "pellworth: info: tavrel is-system-running: skipped, --host names another system\n"},
      {.what = "--wait with another command: the warning",
       .db = {.up = {"a"}},
       .args = {"is-active", "--wait", "a"},
       .out = "active\n",
       .err = tv::warning,
       .calls = {"child listall", "child isup a"}},
  });
}

// Units on the command line do not narrow the listing; they only decide whether there is one. If
// none is kept, neither header nor listforecast follows and the call still succeeds. Without units
// the catalogue is not read at all.
TEST(TavrelStatus, ListUnitFilesHeaderListingAndClosingLine)
{
  // The doubled backslashes put \t and \n into the script as escapes, which arrive in the output
  // as a tab and a line end. The single \n ends a line of the script itself.
  tv::setup const listing = {
      .faults = {{"listforecast", "stdout foo.service\\tenabled\\n\nexit 0\n"}}};
  // Output that came before a failure is kept: with exit 2, "partial" stands under the header and
  // the fatal line goes to stderr. The dry run starts no child, so header and closing line meet
  // with nothing between them.
  std::vector<row> rows = {
      {.what = "the tool's listing between header and closing line",
       .db = listing,
       .args = {"list-unit-files"},
       .out = header + "foo.service\tenabled\n" + closing,
       .calls = {"child listforecast"}},
      {.what = "the stand-in's own listing",
       .db = {.known = "a\nb\n", .enabled = {"a"}},
       .args = {"list-unit-files"},
       .out = header + "a.service\t\t\tenabled\nb.service\t\t\tdisabled\n" + closing,
       .calls = {"child listforecast"}},
      {.what = "units are filtered, then ignored",
       .db = listing,
       .args = {"list-unit-files", "a", "nosuch"},
       .out = header + "foo.service\tenabled\n" + closing,
       .err = skipped("list-unit-files", "nosuch"),
       .calls = {"child listall", "child listforecast"}},
      {.what = "no unit kept: nothing on stdout",
       .db = listing,
       .args = {"list-unit-files", "nosuch"},
       .err = skipped("list-unit-files", "nosuch"),
       .calls = {"child listall"}},
      {.what = "listforecast exits 2",
       .db = {.faults = {{"listforecast", "stdout partial\\n\nexit 2\n"}}},
       .args = {"list-unit-files"},
       .status = 2,
       .out = header + "partial\n",
       .err = "pellworth: fatal: tolvex listforecast failed\n",
       .calls = {"child listforecast"}},
      {.what = "dry run",
       .args = {"--dry-run", "list-unit-files"},
       .out = header + closing,
       .err = dry_spawn("listforecast")},
  };
  // The status is the folded code; no closing line.
  for (auto const &[fault, status] :
       {std::pair{"exit 1\n", 1}, std::pair{"signal 15\n", 143}, std::pair{"exit 200\n", 128}}) {
    // The fault is a plain character pointer here, so one side must be a std::string for the
    // labels to be joined with +. These children print nothing, which leaves the header as the
    // whole of stdout.
    rows.push_back({.what = std::string("listforecast: ") + fault,
                    .db = {.faults = {{"listforecast", fault}}},
                    .args = {"list-unit-files"},
                    .status = status,
                    .out = header,
                    .err = "pellworth: fatal: tolvex listforecast failed\n",
                    .calls = {"child listforecast"}});
  }
  tv::check_rows(rows);
}

// A word is written as soon as its query has answered, so the failed write stops the run before
// unit b is asked. Status 111 replaces whatever the queries would have given. In list-unit-files
// the header is the first write, so listforecast is not started.
TEST(TavrelStatus, ClosedStandardOutputIsFatal)
{
  // The tail is the system's text for EBADF, the error of a write to a descriptor that is not
  // open. The line names no command, so one string serves all rows.
  std::string const failed = "pellworth: fatal: unable to write to stdout: Bad file descriptor\n";
  std::vector<row> rows = {
      {.what = "is-active stops after the first query",
       .db = {.up = {"a", "b"}},
       .args = {"is-active", "a", "b"},
       .status = 111,
       .err = failed,
       .calls = {"child listall", "child isup a"}},
      {.what = "status stops after the first query",
       .db = {.up = {"a", "b"}},
       .args = {"status", "a", "b"},
       .status = 111,
       .err = failed,
       .calls = {"child listall", "child isup a"}},
      {.what = "is-enabled stops after the first query",
       .args = {"is-enabled", "a", "b"},
       .status = 111,
       .err = failed,
       .calls = {"child listall", "child isenabled a"}},
      {.what = "try-restart stops after the first query",
       .db = {.up = {"a", "b"}},
       .args = {"try-restart", "a", "b"},
       .status = 111,
       .err = failed,
       .calls = {"child listall", "child isup a"}},
      {.what = "is-failed stops after the first query",
       .args = {"is-failed", "a", "b"},
       .status = 111,
       .err = failed,
       .calls = {"child listall", "child isup a"}},
      {.what = "is-system-running fails on its word",
       .args = {"is-system-running"},
       .status = 111,
       .err = failed},
      {.what = "list-unit-files fails on the header",
       .args = {"list-unit-files"},
       .status = 111,
       .err = failed},
  };
  // Set in one place for all rows, so a row added above cannot miss it. With stdout closed there
  // is nothing to compare there, and the rows give no expected output.
  for (auto &r : rows) r.options.out = kc::stream::closed;
  tv::check_rows(rows);
}

// The reader of the answers went away (`tavrel is-active a b c | head -1`):
// SIGPIPE at its default ends the front end quietly at the next write, as
// pipelines expect, with no diagnostic and no further query.
TEST(TavrelStatus, ReaderGoneEndsQuietly)
{
  // The expected end is the signal itself, not an exit status. Three units are given so that an
  // early stop is visible: the first query runs, its word hits the broken pipe, and b and c are
  // not asked.
  std::vector<row> rows = {
      {.what = "is-active",
       .db = {.up = {"a"}},
       .args = {"is-active", "a", "b", "c"},
       .signal = SIGPIPE,
       .calls = {"child listall", "child isup a"}},
      {.what = "is-enabled",
       .args = {"is-enabled", "a", "b", "c"},
       .signal = SIGPIPE,
       .calls = {"child listall", "child isenabled a"}},
  };
  // Unlike a closed descriptor, which makes the write fail with an error the program can report, a
  // pipe without a reader raises SIGPIPE. That is why these rows expect no message and no 111.
  for (auto &r : rows) r.options.out = kc::stream::broken;
  tv::check_rows(rows);
}

}  // namespace
