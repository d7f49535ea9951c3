// The index of the unit names: which arguments the catalogue marks, by exact
// bytes, across hash collisions, empty names, shared prefixes and the table
// sizes; and the hash it files names under.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "unit_index.hpp"

namespace
{

// An argument's bytes and the length of its name in them, or
// unit_index_no_name.
struct argument {
  std::string bytes;
  size_t name_len;
};

argument named(std::string const &name) { return {name, name.size()}; }

std::vector<argument> all_named(std::vector<std::string> const &names)
{
  std::vector<argument> args;
  for (auto const &name : names) args.push_back(named(name));
  return args;
}

// Per argument, whether the catalogue marked its name (false for an argument
// with none). Each argument sits in a heap block of exactly its bytes, with
// no NUL, and each entry in one of its bytes and NUL, so that the sanitizer
// sees any read past either. The raw entries follow the catalogue's.
std::vector<bool> marked(std::vector<argument> const &args,
                         std::vector<std::string> const &catalogue,
                         std::vector<char const *> const &raw_entries = {})
{
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<char const *> arg_bytes, entries;
  std::vector<size_t> name_len;
  for (auto const &arg : args) {
    blocks.emplace_back(new char[arg.bytes.size()]);
    memcpy(blocks.back().get(), arg.bytes.data(), arg.bytes.size());
    arg_bytes.push_back(blocks.back().get());
    name_len.push_back(arg.name_len);
  }
  for (auto const &entry : catalogue) {
    blocks.emplace_back(new char[entry.size() + 1]);
    memcpy(blocks.back().get(), entry.c_str(), entry.size() + 1);
    entries.push_back(blocks.back().get());
  }
  entries.insert(entries.end(), raw_entries.begin(), raw_entries.end());
  entries.push_back(nullptr);

  unit_index index;
  unit_index_build(&index, arg_bytes.data(), name_len.data(), args.size());
  unit_index_mark_listed(&index, entries.data());
  std::vector<bool> result;
  for (size_t i = 0; i < args.size(); ++i) {
    result.push_back(name_len[i] != unit_index_no_name && unit_index_lists(&index, i));
  }
  unit_index_free(&index);
  return result;
}

struct mark_case {
  char const *what;
  std::vector<argument> args;
  std::vector<std::string> catalogue;
  std::vector<bool> expected;
};

void expect_marked(std::vector<mark_case> const &cases)
{
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(marked(c.args, c.catalogue), c.expected);
  }
}

TEST(UnitIndex, MarksExactlyTheNamesTheCatalogueLists)
{
  std::vector<argument> const prefixes =
      all_named({"foo", "fo", "f", "foob", "foobar", "foobarbaz1", "Foo", "foo\r", "foo "});
  expect_marked({
      {"no arguments", {}, {"foo"}, {}},
      {"empty catalogue", all_named({"foo", "bar"}), {}, {false, false}},
      {"argument order", all_named({"b", "a", "c"}), {"c", "a"}, {false, true, true}},
      {"names that share a prefix, one listed",
       prefixes,
       {"foo", "fooba", "foobarbaz", "foobarbaz12", "FOO", "foo\n"},
       {true, false, false, false, false, false, false, false, false}},
      {"names that share a prefix, the longer ones listed",
       prefixes,
       {"foobar", "foob", "foobarbaz1", "foo\r"},
       {false, false, false, true, true, true, false, true, false}},
      {"the empty name, unlisted", all_named({"", "a"}), {"a", "b"}, {false, true}},
      {"the empty name, listed", all_named({"a", "", ""}), {"", "ab"}, {false, true, true}},
      {"a repeated name, a repeated entry",
       all_named({"x", "y", "x", "x"}),
       {"x", "x", "z"},
       {true, false, true, true}},
      {"a repeated entry before the last name",
       all_named({"a", "b"}),
       {"a", "a", "b"},
       {true, true}},
      {"names up to a length, bytes after them",
       {{"foo.service", 3}, {"foo", 3}, {"foox", 3}, {"a.b.service", 3}, {"bar.service", 3}},
       {"foo", "a.b.service", "bar"},
       {true, true, true, false, true}},
      {"arguments without a name are not indexed",
       {{"foo", unit_index_no_name}, named("bar"), {"bar", unit_index_no_name}},
       {"foo", "bar"},
       {false, true, false}},
      {"only arguments without a name", {{"foo", unit_index_no_name}}, {"foo"}, {false}},
  });
}

// A name of each length around the hash's word sizes, against entries that
// differ from it in one byte, or lack its last byte, or add one.
TEST(UnitIndex, EveryByteOfEveryLengthCounts)
{
  for (size_t len = 0; len <= 20; ++len) {
    SCOPED_TRACE(len);
    std::string name;
    for (size_t at = 0; at < len; ++at) name += static_cast<char>('a' + at);
    std::vector<std::string> near = {name + "u"};
    if (len) near.push_back(name.substr(0, len - 1));
    for (size_t at = 0; at < len; ++at) {
      near.push_back(name);
      near.back()[at] = 'Z';
    }
    EXPECT_EQ(marked({named(name)}, near), std::vector<bool>{false});
    near.push_back(name);
    EXPECT_EQ(marked({named(name)}, near), std::vector<bool>{true});
  }
}

// The names "n0", "n1", ... that satisfy wanted, the first how_many.
template <typename predicate>
std::vector<std::string> names_where(predicate wanted, size_t how_many)
{
  std::vector<std::string> found;
  for (size_t i = 0; found.size() < how_many && i < (size_t{1} << 24); ++i) {
    std::string name = "n" + std::to_string(i);
    if (wanted(unit_index_hash(name.data(), name.size()))) found.push_back(name);
  }
  return found;
}

// Two names whose hashes agree on the bits of bit_mask.
std::pair<std::string, std::string> names_alike(uint64_t bit_mask)
{
  std::unordered_map<uint64_t, size_t> seen;
  seen.reserve(size_t{1} << 21);
  for (size_t i = 0; i < (size_t{1} << 24); ++i) {
    std::string name = "n" + std::to_string(i);
    auto [held, fresh] = seen.emplace(unit_index_hash(name.data(), name.size()) & bit_mask, i);
    if (!fresh) return {"n" + std::to_string(held->second), name};
  }
  return {};
}

// The tables of one and two names have two and four slots, so the low five
// bits choose a slot and a filter bit alike in both.
constexpr uint64_t low_bits = 0x1f;

TEST(UnitIndex, NamesThatShareTagAndSlotAreToldApartByTheirBytes)
{
  auto [first, second] = names_alike(0xffffffff00000000ULL | low_bits);
  ASSERT_FALSE(first.empty());
  expect_marked({
      {"one indexed, the other listed", all_named({first}), {second}, {false}},
      {"one indexed, both listed", all_named({first}), {second, first}, {true}},
      {"both indexed, the first listed", all_named({first, second}), {first}, {true, false}},
      {"both indexed, the second listed", all_named({first, second}), {second}, {false, true}},
      {"repeated", all_named({second, first, second}), {second}, {true, false, true}},
  });
}

TEST(UnitIndex, ProbingWrapsFromTheLastSlotToTheFirst)
{
  std::vector<std::string> last =
      names_where([](uint64_t hash) { return (hash & low_bits) == low_bits; }, 3);
  ASSERT_EQ(last.size(), 3u);
  expect_marked({
      {"the first of the row listed",
       all_named({last[0], last[1]}),
       {last[0], last[2]},
       {true, false}},
      {"the wrapped one listed", all_named({last[0], last[1]}), {last[2], last[1]}, {false, true}},
      {"both listed", all_named({last[1], last[0]}), {last[0], last[1]}, {true, true}},
  });
}

// Counts at each side of a doubling of the table, all names distinct, then
// all one name.
TEST(UnitIndex, TableSizesAtTheirBounds)
{
  for (size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 1023, 1024, 1025}) {
    SCOPED_TRACE(count);
    std::vector<argument> distinct, same;
    std::vector<std::string> catalogue = {"u" + std::to_string(count)};
    std::vector<bool> every_other;
    for (size_t i = 0; i < count; ++i) {
      distinct.push_back(named("u" + std::to_string(i)));
      same.push_back(named("u"));
      if (i % 2 == 0) catalogue.push_back(distinct.back().bytes);
      every_other.push_back(i % 2 == 0);
    }
    EXPECT_EQ(marked(distinct, catalogue), every_other);
    EXPECT_EQ(marked(same, catalogue), std::vector<bool>(count, false));
    catalogue.emplace_back("u");
    EXPECT_EQ(marked(same, catalogue), std::vector<bool>(count, true));
  }
}

// Entries past the one that marks the last name point at a page that cannot
// be read.
TEST(UnitIndex, StopsReadingOnceEveryNameIsMarked)
{
  size_t page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void *page = mmap(nullptr, page_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  std::vector<char const *> const unreadable = {static_cast<char const *>(page)};
  EXPECT_EQ(marked({}, {}, unreadable), std::vector<bool>{});
  EXPECT_EQ(marked({{"a", unit_index_no_name}}, {"b"}, unreadable), std::vector<bool>{false});
  EXPECT_EQ(marked(all_named({"a", "b", "a"}), {"c", "a", "b"}, unreadable),
            (std::vector<bool>{true, true, true}));
  munmap(page, page_size);
}

TEST(UnitIndexHash, ReadsTheNameAndNothingPastIt)
{
  std::string const text = "abcdefghijklmnopqrstu";
  for (size_t len = 0; len <= 20; ++len) {
    SCOPED_TRACE(len);
    std::unique_ptr<char[]> exact(new char[len]);
    memcpy(exact.get(), text.data(), len);
    uint64_t hash = unit_index_hash(exact.get(), len);
    // The same bytes anywhere, whatever follows them.
    std::string longer = "." + text.substr(0, len) + "\xff-more";
    EXPECT_EQ(unit_index_hash(longer.data() + 1, len), hash);
    // Each byte changes it.
    for (size_t at = 0; at < len; ++at) {
      exact[at] ^= 1;
      EXPECT_NE(unit_index_hash(exact.get(), len), hash) << "byte " << at;
      exact[at] ^= 1;
    }
    if (len) { EXPECT_NE(unit_index_hash(exact.get(), len - 1), hash); }
  }
}

}  // namespace
