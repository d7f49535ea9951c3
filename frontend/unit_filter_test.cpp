// The unit filter: which suffixes are cut or dropped, and the lookup of
// the names in the catalogue, with the info line for every name it does
// not list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "unit_filter.hpp"

namespace
{

TEST(UnitFilterNameCut, OnlyTheLastServiceSuffixIsCut)
{
  struct cut_case {
    char const *arg;
    size_t name_len;
  } const kept[] = {
      {"foo", 3},         {"foo.service", 3},
      {"a.b.service", 3}, {"foo.service.service", 11},
      {".service", 0},    {"", 0},
  };
  for (auto const &c : kept) {
    SCOPED_TRACE(c.arg);
    size_t name_len = 999;
    EXPECT_TRUE(unit_filter_name_cut(c.arg, &name_len));
    EXPECT_EQ(name_len, c.name_len);
  }
  for (char const *arg :
       {"foo.timer", "a.b", "foo.", "foo.Service", "foo.service ", "foo.services"}) {
    SCOPED_TRACE(arg);
    size_t name_len = 0;
    EXPECT_FALSE(unit_filter_name_cut(arg, &name_len));
  }
}

struct filter_result {
  std::vector<std::string> kept;
  std::string info;
  std::vector<bool> is_argument;  // per kept name: the argument itself, not a copy
};

filter_result filter(std::vector<char const *> args, std::vector<char const *> catalogue)
{
  args.push_back(nullptr);
  catalogue.push_back(nullptr);
  testing::internal::CaptureStderr();
  char const **units = unit_filter("restart", args.data(), catalogue.data());
  filter_result result{{}, testing::internal::GetCapturedStderr(), {}};
  for (char const **unit = units; *unit; ++unit) {
    result.kept.emplace_back(*unit);
    bool is_argument = std::find(args.begin(), args.end(), *unit) != args.end();
    result.is_argument.push_back(is_argument);
    if (!is_argument) free(const_cast<char *>(*unit));
  }
  free(units);
  return result;
}

std::string skipped(std::string const &name)
{
  return "pellworth: info: tavrel restart " + name + ": skipped, not known to korrel\n";
}

TEST(UnitFilter, ExactCaseSensitiveMatchesInArgumentOrder)
{
  std::vector<char const *> catalogue = {"foo", "bar", "a.b", "cr\r", "foo.service", "foo"};
  filter_result r = filter({"bar", "Foo", "fo", "foo.service", "foo", "foox", "bar", "a.b.service",
                            "x.timer", "cr", "foo.service.service", "a.b"},
                           catalogue);
  EXPECT_EQ(r.kept, (std::vector<std::string>{"bar", "foo", "foo", "bar", "a.b", "foo.service"}));
  EXPECT_EQ(r.info, skipped("Foo") + skipped("fo") + skipped("foox") + skipped("cr"));
}

TEST(UnitFilter, NamesAreTheArgumentsUnlessASuffixWasCut)
{
  filter_result r = filter({"foo", "foo.service", "a.b.service"}, {"foo", "a.b"});
  EXPECT_EQ(r.kept, (std::vector<std::string>{"foo", "foo", "a.b"}));
  EXPECT_EQ(r.is_argument, (std::vector<bool>{true, false, false}));
}

TEST(UnitFilter, EmptyNamesAndEmptyCatalogue)
{
  filter_result none = filter({".service", "foo", "x.socket"}, {});
  EXPECT_TRUE(none.kept.empty());
  EXPECT_EQ(none.info, skipped("") + skipped("foo"));
  // The comparison is exact for the empty name too.
  filter_result empty_listed = filter({".service", "", "foo"}, {"foo", ""});
  EXPECT_EQ(empty_listed.kept, (std::vector<std::string>{"", "", "foo"}));
  EXPECT_EQ(empty_listed.info, "");
}

// Only a name that the catalogue does not list counts, not a suffix.
TEST(UnitFilter, NotesANameThatTheCatalogueDoesNotList)
{
  unit_filter_dropped_unlisted = false;
  filter({"foo", "x.socket", "sysinit.target", "a.b", "foo.service"}, {"foo"});
  EXPECT_FALSE(unit_filter_dropped_unlisted);
  filter({"foo", "nosuch.service", "foo"}, {"foo"});
  EXPECT_TRUE(unit_filter_dropped_unlisted);
  filter({"foo"}, {"foo"});
  EXPECT_TRUE(unit_filter_dropped_unlisted);
  unit_filter_dropped_unlisted = false;
}

TEST(UnitFilter, AgreesWithAPlainScanOnALargeMix)
{
  std::mt19937 random(7);
  std::vector<std::string> catalogue_names, arg_names;
  for (int i = 0; i < 20000; ++i) catalogue_names.push_back("s" + std::to_string(random() % 30000));
  for (int i = 0; i < 5000; ++i) {
    std::string name = "s" + std::to_string(random() % 40000);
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
  for (auto const &name : catalogue_names) catalogue.push_back(name.c_str());
  for (auto const &name : arg_names) args.push_back(name.c_str());

  std::set<std::string> const listed(catalogue_names.begin(), catalogue_names.end());
  std::vector<std::string> expected_kept;
  std::string expected_info;
  for (std::string name : arg_names) {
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
