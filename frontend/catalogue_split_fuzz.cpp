// The catalogue split over arbitrary listall output, checked line by line
// against a plain split (non-empty lines without a NUL byte), then the unit
// lookup over the result.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

  // Exactly the text and its spare byte, so that an overrun shows.
  std::unique_ptr<char[]> bytes(new char[text.size() + 1]);
  memcpy(bytes.get(), text.data(), text.size());
  std::vector<char const *> catalogue = fuzz_check_catalogue_split(bytes.get(), text);

  std::vector<char const *> args;
  for (auto const &arg : unit_args) args.push_back(arg.c_str());
  // Some arguments that are bound to be listed, with and without suffix.
  std::string suffixed;
  if (!catalogue.empty()) {
    args.push_back(catalogue.front());
    suffixed = std::string(catalogue.back()) + ".service";
    args.push_back(suffixed.c_str());
  }
  fuzz_check_unit_filter(args, catalogue);
  return 0;
}
