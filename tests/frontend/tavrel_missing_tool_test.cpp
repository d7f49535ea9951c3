// The tool missing from PATH, or removed or broken by listall before the
// command's own call: the spawn and exec failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "tavrel_harness.hpp"

namespace
{

using tv::row;

std::string const header = "UNIT FILE\t\t\t\tSTATE\n";
std::string const spawn_failed =
    "pellworth: fatal: unable to spawn tolvex: No such file or directory\n";
std::string const exec_failed =
    "pellworth: fatal: unable to exec tolvex: No such file or directory\n";

// A PATH of one empty directory.
std::string empty_path(tv::state const &st)
{
  std::string empty = st.dir() + "/empty-path";
  if (mkdir(empty.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + empty);
  return empty;
}

// A PATH of one directory whose only tolvex listall deletes before it exits
// successfully.
std::string path_emptied_by_listall(tv::state const &st)
{
  std::string bin = st.private_bin();
  st.fault("listall", "remove " + bin + "/tolvex\n");
  return bin;
}

// A PATH of one directory whose tolvex listall replaces with an executable
// file of no format the kernel knows (ENOEXEC) before it exits successfully.
std::string path_broken_by_listall(tv::state const &st)
{
  std::string bin = st.private_bin();
  st.fault("listall", "remove " + bin + "/tolvex\ncreate " + bin + "/tolvex not a program\\n\n");
  return bin;
}

TEST(TavrelMissingTool, FromPath)
{
  std::string const listall_failed =
      "pellworth: fatal: unable to spawn tolvex listall: No such file or directory\n";
  std::vector<row> rows = {
      {.args = {"restart", "a"}, .status = 111, .err = listall_failed},
      {.args = {"--dry-run", "restart", "a"}, .status = 111, .err = listall_failed},
      {.args = {"list-unit-files"}, .status = 111, .out = header, .err = spawn_failed},
      {.args = {"--dry-run", "list-unit-files"},
       .out = header + "No unit files listed.\n\n",
       .err = tv::dry_spawn("listforecast")},
      {.args = {"daemon-reload"},
       .err = "pellworth: info: daemon-reload: no-op on korrel (the database is compiled when "
              "units change)\n"},
  };
  for (row &r : rows) {
    r.what = testing::PrintToString(r.args);
    r.path = empty_path;
  }
  tv::check_rows(rows);
}

TEST(TavrelMissingTool, VanishesAfterListall)
{
  std::vector<row> rows = {
      {.args = {"is-active", "a"}, .status = 111, .err = spawn_failed},
      {.args = {"is-enabled", "a"}, .status = 111, .err = spawn_failed},
      {.args = {"try-restart", "a"}, .status = 111, .err = spawn_failed},
      {.args = {"reload-or-restart", "a"}, .status = 111, .err = spawn_failed},
      {.args = {"enable", "a"}, .status = 111, .err = spawn_failed},
      {.args = {"list-unit-files", "a"}, .status = 111, .out = header, .err = spawn_failed},
      {.args = {"restart", "a", "b"}, .status = 127, .err = exec_failed},
      {.args = {"start", "a"}, .status = 127, .err = exec_failed},
  };
  for (row &r : rows) {
    r.what = testing::PrintToString(r.args);
    r.path = path_emptied_by_listall;
    r.calls = {"child listall"};
  }
  tv::check_rows(rows);
}

// Found but of no known format: the exec fails as a shell's does, 126, and
// the spawn as any failed spawn, 111; each names the error.
TEST(TavrelMissingTool, NoKnownFormatAfterListall)
{
  std::string const format_error = ": Exec format error\n";
  std::vector<row> rows = {
      {.args = {"start", "a"},
       .status = 126,
       .err = "pellworth: fatal: unable to exec tolvex" + format_error},
      {.args = {"restart", "a", "b"},
       .status = 126,
       .err = "pellworth: fatal: unable to exec tolvex" + format_error},
      {.args = {"is-active", "a"},
       .status = 111,
       .err = "pellworth: fatal: unable to spawn tolvex" + format_error},
  };
  for (row &r : rows) {
    r.what = testing::PrintToString(r.args);
    r.path = path_broken_by_listall;
    r.calls = {"child listall"};
  }
  tv::check_rows(rows);
}

}  // namespace
