// Arbitrary bytes as one received rtnetlink datagram, walked over records
// that hold a name twice and a name of the longest length. The datagram is
// an exact-size copy, so any read past it shows; the records must come out
// in states that a link message can give, the two copies alike.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "if_link.h"

namespace
{

// Some indices name watched interfaces, some others, and some nothing.
char *fuzz_index_name(unsigned int index, char *name)
{
  static char const *const names[] = {"eth0", "lo", "veth0123456789a", "wlan0"};
  if (index % 5 == 4) return nullptr;
  strcpy(name, names[index % 5]);
  return name;
}

bool is_link_state(unsigned state) { return state <= 7 && (state == 0 || (state & LINK_EXISTS)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  std::unique_ptr<uint8_t[]> datagram(new uint8_t[size]);
  if (size) memcpy(datagram.get(), data, size);
  // Sorted by name, as the walk requires.
  watched_if records[] = {{"eth0", 0}, {"eth0", 0}, {"veth0123456789a", 0}, {"wlan0", 0}};
  size_t const count = sizeof records / sizeof records[0];
  ssize_t updates = ravel_if_link_walk(datagram.get(), size, records, count, fuzz_index_name);
  if (updates < -1 || updates > static_cast<ssize_t>(size / 16 * count)) __builtin_trap();
  for (watched_if const &record : records) {
    if (!is_link_state(record.state)) __builtin_trap();
  }
  if (records[0].state != records[1].state) __builtin_trap();
  return 0;
}
