// Arbitrary bytes as one received rtnetlink datagram, walked over records
// that hold a name twice and a name of the longest length, some with the
// index of an interface already; the records' names may come as primary
// or as alternative names. The datagram is an exact-size copy, so
// any read past it shows. Every record must end with the state and index
// that a plain model of the walk gives, and the walk must return the
// model's count: the model reads each field by its offset and passes over
// every record for every message.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "if_link.hpp"

// Some indices name watched interfaces, some others, and some nothing.
static char *fuzz_index_name(unsigned int index, char *name)
{
  static char const *const names[] = {"eth0", "lo", "veth0123456789a", "wlan0"};
  if (index % 5 == 4) return nullptr;
  strcpy(name, names[index % 5]);
  return name;
}

static bool is_link_state(unsigned state)
{
  return state <= 7 && (state == 0 || (state & LINK_EXISTS));
}

static uint32_t read32(uint8_t const *p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

static uint16_t read16(uint8_t const *p)
{
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

// A name in an IFLA_IFNAME or IFLA_ALT_IFNAME payload: cut at its NUL, if
// any, and no name when over 15 bytes.
static bool model_payload_name(uint8_t const *p, size_t size, std::string *name)
{
  std::string payload(reinterpret_cast<char const *>(p), size);
  *name = payload.substr(0, payload.find('\0'));
  return name->size() <= 15;
}

// The names a link message of length bytes at m gives its interface, or
// false: the primary first, from its first well-formed IFLA_IFNAME
// attribute (type 3, either high flag bit set or not), else what its index
// names now; then the alternative names in the IFLA_ALT_IFNAME entries
// (type 53) of its first IFLA_PROP_LIST (type 52), up to the first
// malformed entry, those over 15 bytes left out.
static bool model_names(uint8_t const *m, size_t length, std::vector<std::string> *names)
{
  uint8_t const *primary = nullptr, *list = nullptr;
  size_t primary_size = 0, list_size = 0;
  for (size_t at = 32; at + 4 <= length;) {
    size_t attribute_length = read16(m + at);
    if (attribute_length < 4 || attribute_length > length - at) break;
    unsigned type = read16(m + at + 2) & 0x3fff;
    if (type == 3 && !primary) {
      primary = m + at + 4;
      primary_size = attribute_length - 4;
    } else if (type == 52 && !list) {
      list = m + at + 4;
      list_size = attribute_length - 4;
    }
    at += (attribute_length + 3) & ~size_t{3};
  }
  std::string name;
  if (primary) {
    if (!model_payload_name(primary, primary_size, &name)) return false;
  } else {
    char buffer[IFNAMSIZ];
    auto index = static_cast<unsigned int>(static_cast<int>(read32(m + 20)));
    if (!fuzz_index_name(index, buffer)) return false;
    name = buffer;
  }
  names->push_back(name);
  for (size_t at = 0; list && at + 4 <= list_size;) {
    size_t entry_length = read16(list + at);
    if (entry_length < 4 || entry_length > list_size - at) break;
    if ((read16(list + at + 2) & 0x3fff) == 53 &&
        model_payload_name(list + at + 4, entry_length - 4, &name)) {
      names->push_back(name);
    }
    at += (entry_length + 3) & ~size_t{3};
  }
  return true;
}

static ssize_t model_walk(uint8_t const *d, size_t size, watched_if *records, size_t count)
{
  ssize_t updates = 0;
  for (size_t at = 0; size - at >= 16;) {
    size_t length = read32(d + at);
    uint16_t type = read16(d + at + 4);
    if (length < 16 || length > size - at) break;
    if (type == 2) {
      errno = EPROTO;
      return -1;
    }
    if (type == 3) break;
    std::vector<std::string> names;
    bool device = length >= 32 && d[at + 16] == 0;  // family AF_UNSPEC
    if ((type == 16 || type == 17) && device && model_names(d + at, length, &names)) {
      int index = static_cast<int>(read32(d + at + 20));
      uint32_t flags = read32(d + at + 24);
      unsigned state = type == 17 ? 0 : 1 | (flags & 1 ? 2 : 0) | (flags & 0x40 ? 4 : 0);
      for (size_t i = 0; i < count; ++i) {
        if (std::find(names.begin(), names.end(), records[i].name) != names.end()) {
          records[i].state = state;
          records[i].index = type == 17 ? 0 : index;
          ++updates;
        } else if (index != 0 && records[i].index == index) {
          records[i].state = 0;
          records[i].index = 0;
          ++updates;
        }
      }
    }
    size_t step = (length + 3) & ~size_t{3};
    if (step >= size - at) break;
    at += step;
  }
  return updates;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  std::unique_ptr<uint8_t[]> datagram(new uint8_t[size]);
  if (size) memcpy(datagram.get(), data, size);
  // Sorted by name, as the walk requires.
  watched_if records[] = {
      {"eth0", 7, 5, 0}, {"eth0", 7, 5, 0}, {"veth0123456789a", 1, 7, 0}, {"wlan0", 0, 0, 0}};
  size_t const count = sizeof records / sizeof records[0];
  ravel_if_link_sort(records, count);
  watched_if model[count];
  memcpy(model, records, sizeof records);

  errno = 0;
  ssize_t updates = ravel_if_link_walk(datagram.get(), size, records, count, fuzz_index_name);
  int walk_errno = errno;
  errno = 0;
  ssize_t expected = model_walk(datagram.get(), size, model, count);
  if (updates != expected) abort();
  if (updates == -1 && walk_errno != EPROTO) abort();
  for (size_t i = 0; i < count; ++i) {
    if (records[i].state != model[i].state || records[i].index != model[i].index) abort();
    if (!is_link_state(records[i].state)) abort();
  }
  // The index order stays a list of every record by increasing index.
  bool listed[count] = {};
  for (size_t k = 0; k < count; ++k) {
    unsigned position = records[k].by_index;
    if (position >= count || listed[position]) abort();
    listed[position] = true;
    if (k && records[records[k - 1].by_index].index > records[position].index) abort();
  }
  return 0;
}
