// The unit filter: which suffixes are unit types, cut or dropped, and the
// lookup of the names in the catalogue, with the info line for every name it
// does not list and for every unit of a type korrel does not run.
extern "C" {
#include <skalibs/alloc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "unit_filter.hpp"

namespace
{

// Only a final suffix that is exactly a unit type counts; every other name
// is a service name as it stands.
TEST(UnitFilterNameCut, OnlyAUnitTypeIsASuffix)
{
  // For a target or another type name_len is a filler 0: the loop below checks the length only for
  // a service.
  struct cut_case {
    char const *arg;
    unit_name_kind kind;
    size_t name_len;  // for a service
  } const cases[] = {
      {"foo", unit_name_service, 3},
      {"foo.service", unit_name_service, 3},
      {"a.b.service", unit_name_service, 3},
      {"foo.service.service", unit_name_service, 11},
      {".service", unit_name_service, 0},
      {"", unit_name_service, 0},
      {"php8.2-fpm", unit_name_service, 10},
      {"php8.2-fpm.service", unit_name_service, 10},
      {"a.b", unit_name_service, 3},
      {"a.", unit_name_service, 2},
      {".", unit_name_service, 1},
      {"foo.Service", unit_name_service, 11},
      {"foo.service ", unit_name_service, 12},
      {"foo.services", unit_name_service, 12},
      {"foo.timer.x", unit_name_service, 11},
      {"foo.target.service", unit_name_service, 10},
      {"sysinit.target", unit_name_target, 0},
      {".target", unit_name_target, 0},
      {"foo.Target", unit_name_service, 10},
      {"ssh.socket", unit_name_of_other_type, 0},
      {"dev-sda.device", unit_name_of_other_type, 0},
      {"home.mount", unit_name_of_other_type, 0},
      {"proc-fs.automount", unit_name_of_other_type, 0},
      {"dev-sdb2.swap", unit_name_of_other_type, 0},
      {"cups.path", unit_name_of_other_type, 0},
      {"apt.timer", unit_name_of_other_type, 0},
      {"user.slice", unit_name_of_other_type, 0},
      {"session-1.scope", unit_name_of_other_type, 0},
      {"a.service.socket", unit_name_of_other_type, 0},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.arg);
    // 999 is longer than any name in the table, so a service whose length was never stored fails
    // the comparison.
    size_t name_len = 999;
    EXPECT_EQ(unit_filter_name_cut(c.arg, &name_len), c.kind);
    if (c.kind == unit_name_service) { EXPECT_EQ(name_len, c.name_len); }
  }
}

// The strings are copies of the names, so they stay valid after the list and its cut names are
// freed.
struct filter_result {
  std::vector<std::string> kept;
  std::string info;
  std::vector<bool> is_argument;  // per kept name: the argument itself, not a copy
};

// Runs unit_filter with the command word "restart" and captures what it writes to standard error.
// Both vectors come by value, so the terminating nulls go into local copies; the characters still
// belong to the caller and must outlive the call.
filter_result filter(std::vector<char const *> args, std::vector<char const *> catalogue)
{
  args.push_back(nullptr);
  catalogue.push_back(nullptr);
  testing::internal::CaptureStderr();
  char const **units = unit_filter("restart", args.data(), catalogue.data());
  filter_result result{{}, testing::internal::GetCapturedStderr(), {}};
  for (char const **unit = units; *unit; ++unit) {
    result.kept.emplace_back(*unit);
    // std::find compares addresses here, not text. With the arguments "foo" and "foo.service" both
    // kept names read "foo", but the second is a new block and is found nowhere in args.
    bool is_argument = std::find(args.begin(), args.end(), *unit) != args.end();
    result.is_argument.push_back(is_argument);
    // Only a cut name has a block of its own. Any other kept name points into the caller's
    // argument, often a string literal, and must not be freed.
    if (!is_argument) alloc_free(const_cast<char *>(*unit));
  }
  alloc_free(units);
  return result;
}

std::string skipped(std::string const &name)
{
  // "restart" must match the command word that filter passes.
  return "pellworth: info: tavrel restart " + name + ": skipped, not known to korrel\n";
}

std::string other_type(std::string const &name)
{
  return "pellworth: info: tavrel restart " + name + ": skipped, korrel runs services only\n";
}

TEST(UnitFilter, ExactCaseSensitiveMatchesInArgumentOrder)
{
  // The catalogue repeats "foo", which must not repeat a kept name. "cr\r" must not match "cr",
  // and "foo.service" is reached only by "foo.service.service", since one suffix is cut and no
  // more.
  std::vector<char const *> catalogue = {"foo", "bar", "a.b", "cr\r", "foo.service", "foo"};
  filter_result r = filter(
      {"bar", "Foo", "fo", "foo.service", "foo", "foox", "bar", "a.b.service", "x.timer", "cr",
       "foo.service.service", "a.b", "sysinit.target", "foo.Service", "php8.2-fpm", "a."},
      catalogue);
  EXPECT_EQ(r.kept,
            (std::vector<std::string>{"bar", "foo", "foo", "bar", "a.b", "foo.service", "a.b"}));
  // The lines follow argument order with both reasons mixed. "sysinit.target" is in neither list:
  // it is dropped in silence.
  EXPECT_EQ(r.info, skipped("Foo") + skipped("fo") + skipped("foox") + other_type("x.timer") +
                        skipped("cr") + skipped("foo.Service") + skipped("php8.2-fpm") +
                        skipped("a."));
}

TEST(UnitFilter, NamesAreTheArgumentsUnlessASuffixWasCut)
{
  filter_result r = filter({"foo", "foo.service", "a.b.service"}, {"foo", "a.b"});
  EXPECT_EQ(r.kept, (std::vector<std::string>{"foo", "foo", "a.b"}));
  EXPECT_EQ(r.is_argument, (std::vector<bool>{true, false, false}));
}

TEST(UnitFilter, EmptyNamesAndEmptyCatalogue)
{
  // ".service" is a service with an empty name, so its line shows nothing after the command word,
  // while ".socket" is reported whole.
  filter_result none = filter({".service", "foo", "x.socket", ".socket"}, {});
  EXPECT_TRUE(none.kept.empty());
  EXPECT_EQ(none.info,
            skipped("") + skipped("foo") + other_type("x.socket") + other_type(".socket"));
  // The comparison is exact for the empty name too.
  filter_result empty_listed = filter({".service", "", "foo"}, {"foo", ""});
  EXPECT_EQ(empty_listed.kept, (std::vector<std::string>{"", "", "foo"}));
  EXPECT_EQ(empty_listed.info, "");
}

// A name that the catalogue does not list counts, and so does a unit of
// another type; a target does not.
TEST(UnitFilter, NotesANameThatTheCatalogueDoesNotList)
{
  struct note_case {
    std::vector<char const *> args;
    bool noted;
  } const cases[] = {
      {{"foo", "sysinit.target", "foo.service", "a.b"}, false},
      {{"foo", "nosuch.service", "foo"}, true},
      {{"foo", "x.socket"}, true},
      {{"multi-user.target", "a.b.timer"}, true},
      {{"php8.2-fpm"}, true},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The flag outlives each call, so without this reset one noted case would make every later one
    // look noted.
    unit_filter_dropped_unknown = false;
    filter(c.args, {"foo", "a.b"});
    EXPECT_EQ(unit_filter_dropped_unknown, c.noted);
  }
  // Never cleared.
  filter({"foo"}, {"foo"});
  // The last case above left the flag set, and a call that drops nothing must leave it so.
  EXPECT_TRUE(unit_filter_dropped_unknown);
  unit_filter_dropped_unknown = false;
}

TEST(UnitFilter, AgreesWithAPlainScanOnALargeMix)
{
  // The fixed seed gives the same names on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> catalogue_names, arg_names;
  // 20000 draws from 30000 numbers leave some names out and repeat others.
  for (int i = 0; i < 20000; ++i) catalogue_names.push_back("s" + std::to_string(random() % 30000));
  for (int i = 0; i < 5000; ++i) {
    // Numbers from 30000 up are never in the catalogue, so some names miss whatever their
    // spelling.
    std::string name = "s" + std::to_string(random() % 40000);
    // About a quarter of the names get a suffix to cut, a quarter a capital "S" that matches no
    // entry, and the rest stay as they are.
    switch (random() % 4) {
      case 0:
        name += ".service";
        break;
      case 1:
        name[0] = 'S';
        break;
      default:
        break;
    }
    arg_names.push_back(name);
  }
  std::vector<char const *> catalogue, args;
  // The pointers are taken only once both string vectors are complete, because growing a vector
  // can move its strings and their characters.
  for (auto const &name : catalogue_names) catalogue.push_back(name.c_str());
  for (auto const &name : arg_names) args.push_back(name.c_str());

  std::set<std::string> const listed(catalogue_names.begin(), catalogue_names.end());
  std::vector<std::string> expected_kept;
  std::string expected_info;
  // name is a copy: shortening the element itself would change the text that args points to.
  for (std::string name : arg_names) {
    // The plain model of the cut: ".service" has 8 characters, so "s12.service" with 11 is resized
    // to 3, "s12". No other unit type occurs among these names, so each miss has the same reason.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".service") == 0) {
      name.resize(name.size() - 8);
    }
    if (listed.count(name)) {
      expected_kept.push_back(name);
    } else {
      expected_info += skipped(name);
    }
  }
  filter_result r = filter(args, catalogue);
  EXPECT_EQ(r.kept, expected_kept);
  EXPECT_EQ(r.info, expected_info);
}

}  // namespace
