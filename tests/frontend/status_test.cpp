// is-active, is-enabled and list-unit-files: the word tables, how the exit
// codes fold into the result, the listing, and a closed standard output.
#include <gtest/gtest.h>

#include "tavrel.hpp"

namespace
{

using tv::dry_spawn;
using tv::row;
using tv::skipped;

// Goes out before listforecast runs, so it stays on stdout when the tool fails.
std::string const header = "UNIT FILE\t\t\t\tSTATE\n";
// Fixed text that follows a successful listing even when units were listed; a failed listforecast
// leaves it out.
std::string const closing = "No unit files listed.\n\n";
// One listall comes first to settle which units are known, then one isup for each kept unit in the
// order given.
std::vector<std::string> const isup_a_b = {"child listall", "child isup a", "child isup b"};

TEST(IsActive, WordsAndResult)
{
  // The result is the last non-zero code, neither the highest nor the first: 3 then 1 gives 1, 1
  // then 3 gives 3, and a later 0 does not clear an earlier 3. A fault without an exit line, as in
  // the row with the tool's own output, leaves the usual answer in place, here 3 and inactive.
  tv::check_rows({
      {"active then inactive",
       {.up = {"a"}},
       {"is-active", "a", "b"},
       3,
       "active\ninactive\n",
       "",
       isup_a_b},
      {"inactive then active",
       {.up = {"b"}},
       {"is-active", "a", "b"},
       3,
       "inactive\nactive\n",
       "",
       isup_a_b},
      {"all active",
       {.up = {"a", "b"}},
       {"is-active", "a", "b"},
       0,
       "active\nactive\n",
       "",
       isup_a_b},
      {"the last non-zero code: 3 then 1",
       {.faults = {{"isup.a", "exit 3\n"}, {"isup.b", "exit 1\n"}}},
       {"is-active", "a", "b"},
       1,
       "inactive\nunknown\n",
       "",
       isup_a_b},
      {"the last non-zero code: 1 then 3",
       {.faults = {{"isup.a", "exit 1\n"}, {"isup.b", "exit 3\n"}}},
       {"is-active", "a", "b"},
       3,
       "unknown\ninactive\n",
       "",
       isup_a_b},
      {"duplicates are asked twice",
       {.up = {"a"}},
       {"is-active", "a", "a.service"},
       0,
       "active\nactive\n",
       "",
       {"child listall", "child isup a", "child isup a"}},
      {"the tool's output comes before the word",
       {.faults = {{"isup.b", "stdout from the tool\\n\nstderr a note\\n\n"}}},
       {"is-active", "a", "b"},
       3,
       "inactive\nfrom the tool\ninactive\n",
       "a note\n",
       isup_a_b},
      {"no unit",
       {},
       {"is-active"},
       100,
       "",
       "pellworth: usage: tavrel is-active <unit> [<unit>...]\n",
       {}},
      {"no unit kept",
       {},
       {"is-active", "nosuch"},
       0,
       "",
       skipped("is-active", "nosuch"),
       {"child listall"}},
      {"dry run: every unit active",
       {},
       {"--dry-run", "is-active", "a", "b"},
       0,
       "active\nactive\n",
       dry_spawn("isup a") + dry_spawn("isup b"),
       {"child listall"}},
  });
}

// Codes of one isup or isenabled child: the word, and the status it gives.
TEST(StatusWords, ExitCodeFolding)
{
  // One child code drives both commands, since the same number reads differently: 1 is unknown to
  // is-active but disabled to is-enabled, and 3 is inactive to the first but unknown to the
  // second.
  struct code_case {
    std::string fault;
    std::string active_word;
    int active_status;
    std::string enabled_word;
  };
  // For is-active, exit codes up to 128 pass through and higher ones are cut to 128, so 200 and
  // 255 both give 128. A signal gives 128 plus its number: 9 becomes 137 and 15 becomes 143. A
  // status above 128 therefore means a killed child.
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
    // The fault key names the subcommand alone; the tables for two units use keys such as isup.a
    // and isup.b to give each unit its own code.
    rows.push_back({"is-active, isup: " + c.fault,
                    {.faults = {{"isup", c.fault}}},
                    {"is-active", "a"},
                    c.active_status,
                    c.active_word + "\n",
                    "",
                    {"child listall", "child isup a"}});
    rows.push_back({"is-enabled, isenabled: " + c.fault,
                    {.faults = {{"isenabled", c.fault}}},
                    {"is-enabled", "a"},
                    0,
                    c.enabled_word + "\n",
                    "",
                    {"child listall", "child isenabled a"}});
  }
  tv::check_rows(rows);
}

TEST(IsEnabled, WordsAndResult)
{
  // Both queries are expected even when the first one exits non-zero, so an early code must not
  // end the loop.
  std::vector<std::string> const isenabled_a_b = {"child listall", "child isenabled a",
                                                  "child isenabled b"};
  // A masked unit has no word of its own and reads as disabled. In a dry run listall still runs,
  // because the unit names must be checked, but the query is only printed and counts as exit 0,
  // hence enabled.
  tv::check_rows({
      {"from the database",
       {.enabled = {"a"}, .masked = {"b"}},
       {"is-enabled", "a", "b"},
       0,
       "enabled\ndisabled\n",
       "",
       isenabled_a_b},
      {"codes 1 and 2 still give 0",
       {.faults = {{"isenabled.a", "exit 1\n"}, {"isenabled.b", "exit 2\n"}}},
       {"is-enabled", "a", "b"},
       0,
       "disabled\nunknown\n",
       "",
       isenabled_a_b},
      {"no unit",
       {},
       {"is-enabled"},
       100,
       "",
       "pellworth: usage: tavrel is-enabled <unit> [<unit>...]\n",
       {}},
      {"dry run",
       {},
       {"--dry-run", "is-enabled", "a"},
       0,
       "enabled\n",
       dry_spawn("isenabled a"),
       {"child listall"}},
  });
}

TEST(ListUnitFiles, HeaderListingAndClosingLine)
{
  tv::setup const listing = {
      .faults = {{"listforecast", "stdout foo.service\\tenabled\\n\nexit 0\n"}}};
  // Without units listall is not needed and listforecast is the only child. With units, listall
  // filters them first, and if none is kept the command ends with 0 before the header. When
  // listforecast fails, whatever it had already printed stays after the header, and its code is
  // folded as for isup: 200 gives 128, signal 15 gives 143.
  tv::check_rows({
      {"the tool's listing between header and closing line",
       listing,
       {"list-unit-files"},
       0,
       header + "foo.service\tenabled\n" + closing,
       "",
       {"child listforecast"}},
      {"the stand-in's own listing",
       {.known = "a\nb\n", .enabled = {"a"}},
       {"list-unit-files"},
       0,
       header + "a.service\t\t\tenabled\nb.service\t\t\tdisabled\n" + closing,
       "",
       {"child listforecast"}},
      {"units are filtered, then ignored",
       listing,
       {"list-unit-files", "a", "nosuch"},
       0,
       header + "foo.service\tenabled\n" + closing,
       skipped("list-unit-files", "nosuch"),
       {"child listall", "child listforecast"}},
      {"no unit kept: nothing on stdout",
       listing,
       {"list-unit-files", "nosuch"},
       0,
       "",
       skipped("list-unit-files", "nosuch"),
       {"child listall"}},
      {"listforecast exits 2",
       {.faults = {{"listforecast", "stdout partial\\n\nexit 2\n"}}},
       {"list-unit-files"},
       2,
       header + "partial\n",
       "pellworth: fatal: tolvex listforecast failed\n",
       {"child listforecast"}},
      {"listforecast exits 1",
       {.faults = {{"listforecast", "exit 1\n"}}},
       {"list-unit-files"},
       1,
       header,
       "pellworth: fatal: tolvex listforecast failed\n",
       {"child listforecast"}},
      {"listforecast killed by signal 15",
       {.faults = {{"listforecast", "signal 15\n"}}},
       {"list-unit-files"},
       143,
       header,
       "pellworth: fatal: tolvex listforecast failed\n",
       {"child listforecast"}},
      {"listforecast exits 200",
       {.faults = {{"listforecast", "exit 200\n"}}},
       {"list-unit-files"},
       128,
       header,
       "pellworth: fatal: tolvex listforecast failed\n",
       {"child listforecast"}},
      {"dry run",
       {},
       {"--dry-run", "list-unit-files"},
       0,
       header + closing,
       dry_spawn("listforecast"),
       {}},
  });
}

TEST(StatusOutput, ClosedStandardOutputIsFatal)
{
  // The system's text for EBADF, which a write to a descriptor that is not open returns.
  std::string const failed = "pellworth: fatal: unable to write to stdout: Bad file descriptor\n";
  // Each word must be written out before the next child starts: the error then shows after the
  // query for a, b is never asked, and try-restart does not reach its restart. The header is
  // written before listforecast is spawned, so that row expects no calls.
  std::vector<row> rows = {
      {"is-active stops after the first query",
       {.up = {"a", "b"}},
       {"is-active", "a", "b"},
       111,
       "",
       failed,
       {"child listall", "child isup a"}},
      {"is-enabled stops after the first query",
       {},
       {"is-enabled", "a", "b"},
       111,
       "",
       failed,
       {"child listall", "child isenabled a"}},
      {"try-restart stops after the first query",
       {.up = {"a", "b"}},
       {"try-restart", "a", "b"},
       111,
       "",
       failed,
       {"child listall", "child isup a"}},
      {"list-unit-files fails on the header", {}, {"list-unit-files"}, 111, "", failed, {}},
  };
  // The loop takes each row by reference, since a copy would leave the stored rows with stdout
  // open.
  for (auto &r : rows) r.close_stdout = true;
  tv::check_rows(rows);
}

}  // namespace
