// The catalogue split over arbitrary listall output, checked line by line
// against a plain split (non-empty lines without a NUL byte), then the unit
// lookup over the result.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz_silence_diagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  FuzzedDataProvider provider(data, size);
  std::vector<std::string> unit_args(provider.ConsumeIntegralInRange<size_t>(0, 8));
  for (auto &arg : unit_args) arg = provider.ConsumeRandomLengthString(24);
  std::string text = provider.ConsumeRemainingBytesAsString();

  // Exactly len + 1 bytes and the promised slot count, so overruns show.
  size_t len = text.size();
  std::unique_ptr<char[]> bytes(new char[len + 1]);
  memcpy(bytes.get(), text.data(), len);
  size_t slot_count = catalogue_slot_count(len);
  std::unique_ptr<char const *[]> entries(new char const *[slot_count]);
  size_t count = catalogue_split(bytes.get(), len, entries.get());
  if (count >= slot_count || entries[count]) abort();

  size_t entry = 0;
  for (size_t start = 0; start < len;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = len;
    // A line holding a NUL byte is left out.
    if (end > start && text.find('\0', start) >= end) {
      if (entry >= count || entries[entry] != bytes.get() + start) abort();
      if (strcmp(entries[entry], std::string(text, start, end - start).c_str()) != 0) abort();
      ++entry;
    }
    start = end + 1;
  }
  if (entry != count) abort();

  std::vector<char const *> args, catalogue(entries.get(), entries.get() + count);
  for (auto const &arg : unit_args) args.push_back(arg.c_str());
  // Some arguments that are bound to be listed, with and without suffix.
  std::string suffixed;
  if (count) {
    args.push_back(entries[0]);
    suffixed = std::string(entries[count - 1]) + ".service";
    args.push_back(suffixed.c_str());
  }
  fuzz_check_unit_filter(args, catalogue);
  return 0;
}
