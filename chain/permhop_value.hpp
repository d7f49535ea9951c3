// permhop's value: the octal number at the start of its first argument.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <skalibs/uint32.h>
}

// Reads the leading octal digits of s into *value, whatever follows them
// ignored (077x is 077); false when s does not begin with an octal digit
// or its digits do not fit in 32 bits. uint32_scan_base stops at the digit
// that would overflow, so an octal digit where it stopped means the number
// was too big: refused, as its first digits alone could be a much weaker
// mask than the one written.
inline bool permhop_scan_value(char const *s, uint32_t *value)
{
  size_t length = uint32_scan_base(s, value, 8);
  return length != 0 && !(s[length] >= '0' && s[length] <= '7');
}
