// permhop's value: its first argument, an octal number.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <skalibs/uint32.h>
}

// Reads s, octal digits and nothing else, into *value; false for anything
// else, and when the digits do not fit in 32 bits. Read as its leading
// digits, a mistyped value would set a much weaker mask than the one meant:
// 0x27, 0o027 and 08 would be 0, 028 would be 02. uint32_scan_base stops at
// the digit that would overflow, so a number too big is refused too, rather
// than cut to its first digits.
inline bool permhop_scan_value(char const *s, uint32_t *value)
{
  size_t length = uint32_scan_base(s, value, 8);
  return length != 0 && s[length] == 0;
}
