// The checks that the front-end fuzz targets share.
#include "fuzz_support.hpp"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include <skalibs/buffer.h>
}

#include "catalogue.hpp"
#include "unit_filter.hpp"

void fuzz_silence_diagnostics()
{
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) buffer_2->fd = null_fd;
}

std::vector<char const *> fuzz_check_catalogue_split(char *data, std::string const &text)
{
  size_t len = text.size();
  size_t slot_count = catalogue_slot_count(len);
  std::unique_ptr<char const *[]> entries(new char const *[slot_count]);
  size_t count = catalogue_split(data, len, entries.get());
  if (count >= slot_count || entries[count]) abort();

  size_t entry = 0;
  for (size_t start = 0; start < len;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = len;
    // A line holding a NUL byte is left out.
    if (end > start && text.find('\0', start) >= end) {
      if (entry >= count || entries[entry] != data + start) abort();
      if (strcmp(entries[entry], std::string(text, start, end - start).c_str()) != 0) abort();
      ++entry;
    }
    start = end + 1;
  }
  if (entry != count) abort();
  return {entries.get(), entries.get() + count};
}

struct expected_unit {
  std::string name;
  char const *arg;  // the argument it came from
  bool cut;
};

static std::vector<expected_unit> plain_scan(std::vector<char const *> const &args,
                                             std::vector<char const *> const &catalogue)
{
  std::vector<expected_unit> expected;
  for (char const *arg : args) {
    std::string name = arg;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
      if (name.compare(dot, std::string::npos, ".service") != 0) continue;
      name.resize(dot);
    }
    for (char const *entry : catalogue) {
      if (name == entry) {
        expected.push_back({name, arg, dot != std::string::npos});
        break;
      }
    }
  }
  return expected;
}

void fuzz_check_unit_filter(std::vector<char const *> args, std::vector<char const *> catalogue)
{
  std::vector<expected_unit> expected = plain_scan(args, catalogue);
  args.push_back(nullptr);
  catalogue.push_back(nullptr);
  char const **units = unit_filter("fuzz", args.data(), catalogue.data());
  size_t kept = 0;
  for (; units[kept]; ++kept) {
    if (kept >= expected.size() || expected[kept].name != units[kept]) abort();
    if ((units[kept] == expected[kept].arg) == expected[kept].cut) abort();
    if (expected[kept].cut) free(const_cast<char *>(units[kept]));
  }
  if (kept != expected.size()) abort();
  free(units);
}
