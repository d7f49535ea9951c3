// The checks that the front-end fuzz targets share.
#include "fuzz_support.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include <skalibs/alloc.h>
#include <skalibs/buffer.h>
}

#include "catalogue.hpp"
#include "unit_filter.hpp"

void fuzz_silence_diagnostics()
{
  // Only the descriptor inside buffer_2 is switched. If the open fails, it stays as it was and the
  // diagnostics are still written.
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) buffer_2->fd = null_fd;
}

std::vector<char const *> fuzz_check_catalogue_split(char *data, std::string const &text)
{
  size_t len = text.size();
  size_t slot_count = catalogue_slot_count(len);
  std::unique_ptr<char const *[]> entries(new char const *[slot_count]);
  size_t count = catalogue_split(data, len, entries.get());
  // The count is tested first, so that the read of entries[count] stays inside the array; one slot
  // must be left for the closing null.
  if (count >= slot_count || entries[count]) abort();

  size_t entry = 0;
  for (size_t start = 0; start < len;) {
    // For "a\n\nb" the ends are 1, 2 and 4: "a" at 0 and "b" at 3 are expected, and the empty line
    // between them gives no entry.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = len;
    // A line holding a NUL byte is left out.
    if (end > start && text.find('\0', start) >= end) {
      if (entry >= count || entries[entry] != data + start) abort();
      // text still holds the newline, so equality also shows that the name in data was ended with
      // a null byte.
      if (strcmp(entries[entry], std::string(text, start, end - start).c_str()) != 0) abort();
      ++entry;
    }
    start = end + 1;
  }
  if (entry != count) abort();
  // The slot array is freed here, but the names point into data, which must outlive the result.
  return {entries.get(), entries.get() + count};
}

struct expected_unit {
  std::string name;
  char const *arg;  // the argument it came from
  bool cut;
};

// The unit types other than a service, by their suffix.
static char const *const plain_other_types[] = {".target",    ".socket", ".device", ".mount",
                                                ".automount", ".swap",   ".path",   ".timer",
                                                ".slice",     ".scope"};

// Sets *unknown when a name is dropped for any reason but ".target".
static std::vector<expected_unit> plain_scan(std::vector<char const *> const &args,
                                             std::vector<char const *> const &catalogue,
                                             bool *unknown)
{
  std::vector<expected_unit> expected;
  *unknown = false;
  for (char const *arg : args) {
    std::string name = arg;
    // Without a dot rfind gives npos; min turns that into the length, so the suffix is empty and
    // substr does not throw.
    std::string suffix = name.substr(std::min(name.rfind('.'), name.size()));
    bool other_type = false;
    for (char const *type : plain_other_types) other_type = other_type || suffix == type;
    if (other_type) {
      *unknown = *unknown || suffix != ".target";
      continue;
    }
    bool cut = suffix == ".service";
    if (cut) name.resize(name.size() - suffix.size());
    bool listed = false;
    for (char const *entry : catalogue) listed = listed || name == entry;
    if (listed) {
      expected.push_back({name, arg, cut});
    } else {
      *unknown = true;
    }
  }
  return expected;
}

void fuzz_check_unit_filter(std::vector<char const *> args, std::vector<char const *> catalogue)
{
  bool unknown = false;
  std::vector<expected_unit> expected = plain_scan(args, catalogue, &unknown);
  args.push_back(nullptr);
  catalogue.push_back(nullptr);
  // The flag is global, so a drop noted in an earlier run would otherwise count in this one.
  unit_filter_dropped_unknown = false;
  char const **units = unit_filter("fuzz", args.data(), catalogue.data());
  if (unit_filter_dropped_unknown != unknown) abort();
  size_t kept = 0;
  for (; units[kept]; ++kept) {
    if (kept >= expected.size() || expected[kept].name != units[kept]) abort();
    // Aborts if a cut name is still the argument, or an uncut one is not: "a.service" must give a
    // new "a", while "a" must come back as the same pointer.
    if ((units[kept] == expected[kept].arg) == expected[kept].cut) abort();
    // Only cut names are separate allocations; the others belong to the caller.
    if (expected[kept].cut) alloc_free(const_cast<char *>(units[kept]));
  }
  if (kept != expected.size()) abort();
  alloc_free(units);
}
