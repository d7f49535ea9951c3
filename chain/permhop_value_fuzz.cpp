// permhop's value: the input, up to its first NUL byte, is the argument. The
// scan must agree with a plain model: octal digits and nothing else, refused
// when they do not fit in 32 bits.
#include <cstdint>
#include <cstdlib>

#include <string>

#include "permhop_value.hpp"

static bool model_value(char const *s, uint32_t *value)
{
  if (!(*s >= '0' && *s <= '7')) return false;
  uint64_t number = 0;
  for (; *s >= '0' && *s <= '7'; ++s) {
    number = number * 8 + static_cast<uint64_t>(*s - '0');
    if (number > UINT32_MAX) return false;
  }
  if (*s) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  std::string value(reinterpret_cast<char const *>(data), size);
  uint32_t got = 0, want = 0;
  bool scanned = permhop_scan_value(value.c_str(), &got);
  if (scanned != model_value(value.c_str(), &want) || (scanned && got != want)) abort();
  return 0;
}
