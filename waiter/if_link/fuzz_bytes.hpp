// What the link fuzz targets' plain models share: a field read at its offset
// from bytes of any alignment, in the host's order, as the kernel writes
// them.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t fuzz_read32(uint8_t const *bytes)
{
  uint32_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

inline uint16_t fuzz_read16(uint8_t const *bytes)
{
  uint16_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}
