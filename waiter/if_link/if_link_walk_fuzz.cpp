// Arbitrary bytes as one received rtnetlink datagram, walked over records
// that hold a name twice and a name of the longest length, some with the
// index of an interface already; the records' names may come as primary or
// as alternative names. The datagram is an exact-size copy, so any read past
// it shows. Every record must end with the state and index that a plain
// model of the walk gives, and the walk must return the model's count: the
// model reads each field by its offset and passes over every record for
// every message. Each datagram is walked twice: as when every message is
// newer than every probe, and as before the queue was read empty after the
// last probe, when a message that would move a name makes the walk probe it
// again, once per name, from a stand-in whose answer the model knows.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_bytes.hpp"
#include "if_link_walk.hpp"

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

// A name in an IFLA_IFNAME or IFLA_ALT_IFNAME payload: cut at its NUL, if
// any, and no name when over 15 bytes.
static bool model_payload_name(uint8_t const *p, size_t size, std::string *name)
{
  std::string payload(reinterpret_cast<char const *>(p), size);
  *name = payload.substr(0, payload.find('\0'));
  return name->size() <= 15;
}

// The names a link message of length bytes at m gives its interface, or
// false: the primary first, from its first well-formed IFLA_IFNAME attribute
// (type 3, either high flag bit set or not), else what its index names now;
// then the alternative names in the IFLA_ALT_IFNAME entries (type 53) of its
// first IFLA_PROP_LIST (type 52), up to the first malformed entry, those
// over 15 bytes left out.
static bool model_names(uint8_t const *m, size_t length, std::vector<std::string> *names)
{
  uint8_t const *primary = nullptr, *list = nullptr;
  size_t primary_size = 0, list_size = 0;
  for (size_t at = 32; at + 4 <= length;) {
    size_t attribute_length = fuzz_read16(m + at);
    if (attribute_length < 4 || attribute_length > length - at) break;
    unsigned type = fuzz_read16(m + at + 2) & 0x3fff;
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
    auto index = static_cast<unsigned int>(static_cast<int>(fuzz_read32(m + 20)));
    if (!fuzz_index_name(index, buffer)) return false;
    name = buffer;
  }
  names->push_back(name);
  for (size_t at = 0; list && at + 4 <= list_size;) {
    size_t entry_length = fuzz_read16(list + at);
    if (entry_length < 4 || entry_length > list_size - at) break;
    if ((fuzz_read16(list + at + 2) & 0x3fff) == 53 &&
        model_payload_name(list + at + 4, entry_length - 4, &name)) {
      names->push_back(name);
    }
    at += (entry_length + 3) & ~size_t{3};
  }
  return true;
}

// What the stand-in kernel says of a name now: a state and an index that
// only its bytes decide, index 0 for an absent one.
static int fuzz_probe_answer(char const *name, int *index)
{
  static unsigned const states[] = {0, 1, 3, 5, 7};
  unsigned sum = 0;
  for (char const *p = name; *p; ++p) sum += static_cast<unsigned char>(*p);
  unsigned state = states[sum % 5];
  *index = state ? static_cast<int>(1 + sum % 6) : 0;
  return static_cast<int>(state);
}

// The walk's probe: the stand-in's answer, each call counted.
static int fuzz_probe(void *context, char const *name, int *index)
{
  ++*static_cast<size_t *>(context);
  return fuzz_probe_answer(name, index);
}

// Gives every record called name the state and index.
static size_t model_set_name(watched_if *records, size_t count, std::string const &name,
                             unsigned state, int index)
{
  size_t set = 0;
  for (size_t i = 0; i < count; ++i) {
    if (records[i].name == name) {
      records[i].state = state;
      records[i].index = index;
      ++set;
    }
  }
  return set;
}

// One link message's updates, name by name. A listed name takes the
// message's state and index; an unlisted one whose records hold the
// message's index is gone (renamed away), record by record. With careful, a
// name that the message would move, one of whose records holds another index
// than the message gives it (0 when deleted or gone), takes the stand-in's
// answer instead, in all its records, once per message.
static ssize_t model_message(watched_if *records, size_t count, bool deleted, int index,
                             unsigned state, std::vector<std::string> const &names, bool careful,
                             size_t *probes)
{
  ssize_t updates = 0;
  std::vector<std::string> seen;
  for (size_t i = 0; i < count; ++i) {
    std::string name = records[i].name;
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    bool listed = std::find(names.begin(), names.end(), name) != names.end();
    int target = listed && !deleted ? index : 0;
    bool moved = false, holds_index = false;
    for (size_t j = 0; j < count; ++j) {
      if (records[j].name != name) continue;
      moved = moved || records[j].index != target;
      holds_index = holds_index || (index != 0 && records[j].index == index);
    }
    if (!listed && !holds_index) continue;
    if (careful && moved) {
      int probed_index;
      auto probed = static_cast<unsigned>(fuzz_probe_answer(name.c_str(), &probed_index));
      ++*probes;
      updates += static_cast<ssize_t>(model_set_name(records, count, name, probed, probed_index));
    } else if (listed) {
      updates += static_cast<ssize_t>(model_set_name(records, count, name, state, target));
    } else {
      for (size_t j = 0; j < count; ++j) {
        if (records[j].name == name && records[j].index == index) {
          records[j].state = 0;
          records[j].index = 0;
          ++updates;
        }
      }
    }
  }
  return updates;
}

static ssize_t model_walk(uint8_t const *d, size_t size, watched_if *records, size_t count,
                          bool careful, size_t *probes)
{
  ssize_t updates = 0;
  for (size_t at = 0; size - at >= 16;) {
    size_t length = fuzz_read32(d + at);
    uint16_t type = fuzz_read16(d + at + 4);
    if (length < 16 || length > size - at) break;
    if (type == 2) {
      errno = EPROTO;
      return -1;
    }
    if (type == 3) break;
    std::vector<std::string> names;
    bool device = length >= 32 && d[at + 16] == 0;  // family AF_UNSPEC
    if ((type == 16 || type == 17) && device && model_names(d + at, length, &names)) {
      int index = static_cast<int>(fuzz_read32(d + at + 20));
      uint32_t flags = fuzz_read32(d + at + 24);
      unsigned state = type == 17 ? 0 : 1 | (flags & 1 ? 2 : 0) | (flags & 0x40 ? 4 : 0);
      updates += model_message(records, count, type == 17, index, state, names, careful, probes);
    }
    size_t step = (length + 3) & ~size_t{3};
    if (step >= size - at) break;
    at += step;
  }
  return updates;
}

// Walks the datagram over the records and checks them against the model:
// careful, with a probe as until the queue was read empty after the last
// probe; else without one.
static void fuzz_check_walk(uint8_t const *datagram, size_t size, bool careful)
{
  // Sorted by name, as the walk requires.
  watched_if records[] = {
      {"eth0", 7, 5, 0}, {"eth0", 7, 5, 0}, {"veth0123456789a", 1, 7, 0}, {"wlan0", 0, 0, 0}};
  size_t const count = sizeof records / sizeof records[0];
  unsigned sort_room[count];
  ravel_if_link_sort(records, count, sort_room);
  watched_if model[count];
  memcpy(model, records, sizeof records);

  size_t probes = 0, model_probes = 0;
  ravel_if_link_reprobe const reprobe = {fuzz_probe, &probes};
  errno = 0;
  ssize_t updates = ravel_if_link_walk(datagram, size, records, count, fuzz_index_name,
                                       careful ? &reprobe : nullptr, nullptr);
  int walk_errno = errno;
  errno = 0;
  ssize_t expected = model_walk(datagram, size, model, count, careful, &model_probes);
  if (updates != expected || probes != model_probes) abort();
  if (updates == -1 && walk_errno != EPROTO) abort();
  for (size_t i = 0; i < count; ++i) {
    if (records[i].state != model[i].state || records[i].index != model[i].index) abort();
    if (!is_link_state(records[i].state) || records[i].reprobe_due) abort();
  }
  // The index order stays a list of every record by increasing index.
  bool listed[count] = {};
  for (size_t k = 0; k < count; ++k) {
    unsigned position = records[k].by_index;
    if (position >= count || listed[position]) abort();
    listed[position] = true;
    if (k && records[records[k - 1].by_index].index > records[position].index) abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  std::unique_ptr<uint8_t[]> datagram(new uint8_t[size]);
  if (size) memcpy(datagram.get(), data, size);
  fuzz_check_walk(datagram.get(), size, false);
  fuzz_check_walk(datagram.get(), size, true);
  return 0;
}
