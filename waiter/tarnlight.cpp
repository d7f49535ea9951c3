// tarnlight: wait until every named network interface has all the link
// state bits of a mask (up mode) or none of them (down mode), following the
// kernel's link events, with an optional time-out.
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

extern "C" {
#include <skalibs/alloc.h>
#include <skalibs/iopause.h>
#include <skalibs/sgetopt.h>
#include <skalibs/strerr.h>
#include <skalibs/tai.h>
#include <skalibs/uint32.h>
}

#include "if_link.h"

char const *PROG = "tarnlight";

static constexpr char const tarnlight_usage[] =
    "tarnlight [ -u | -d ] [ -t timeout ] [ -k kbufsize ] mask interface...";

struct tarnlight_settings {
  bool down = false;           // down mode: wait until no interface has a mask bit
  uint32_t timeout_ms = 0;     // 0: no time-out
  uint32_t kbufsize = 131072;  // kernel receive buffer of the event socket
};

[[noreturn]] static void tarnlight_die_usage()
{
  char const *pieces[] = {PROG, ": usage: ", tarnlight_usage};
  strerr_diev(100, pieces, 3);
}

[[noreturn]] static void tarnlight_die(int code, char const *what, char const *name)
{
  char const *pieces[] = {PROG, ": fatal: ", what, name};
  strerr_diev(code, pieces, 4);
}

[[noreturn]] static void tarnlight_die_unable(char const *action, char const *name)
{
  char const *pieces[] = {PROG, ": fatal: ", "unable to ", action, name};
  strerr_dievsys(111, pieces, 5);
}

// Reads the leading decimal digits of s, whatever follows them ignored
// (250ms is 250); false when s does not begin with a digit. uint32_scan_base
// does exactly this, where uint320_scan_base would refuse any suffix.
static bool tarnlight_scan_number(char const *s, uint32_t *number)
{
  return uint32_scan_base(s, number, 10) != 0;
}

// Parses the options; returns the index of the first operand.
static int tarnlight_parse_options(int argc, char const *const *argv, tarnlight_settings *settings)
{
  subgetopt state = SUBGETOPT_ZERO;
  for (;;) {
    int option = subgetopt_r(argc, argv, "udt:k:", &state);
    if (option == -1) return state.ind;
    switch (option) {
      case 'u':
        settings->down = false;
        break;
      case 'd':
        settings->down = true;
        break;
      case 't':
        if (!tarnlight_scan_number(state.arg, &settings->timeout_ms)) tarnlight_die_usage();
        break;
      case 'k':
        if (!tarnlight_scan_number(state.arg, &settings->kbufsize)) tarnlight_die_usage();
        break;
      default:
        tarnlight_die_usage();
    }
  }
}

// The time-out as a relative time; 0 means none. tain_from_millisecs takes
// an int, so a longer time-out is made of whole seconds plus the rest.
static tain tarnlight_relative_timeout(uint32_t timeout_ms)
{
  tain relative = tain_infinite_relative;
  if (timeout_ms == 0) return relative;
  if (timeout_ms <= INT_MAX) {
    tain_from_millisecs(&relative, static_cast<int>(timeout_ms));
    return relative;
  }
  tain seconds, rest;
  tain_ulong(&seconds, timeout_ms / 1000);
  tain_from_millisecs(&rest, static_cast<int>(timeout_ms % 1000));
  tain_add(&relative, &seconds, &rest);
  return relative;
}

static uint32_t tarnlight_read_mask(char const *operand)
{
  uint32_t mask;
  if (!tarnlight_scan_number(operand, &mask)) tarnlight_die(100, "invalid mask: ", operand);
  return mask;
}

// Fills one record per name, in order, and probes it. Each name is tested
// when it is reached, so an earlier name is probed before a later one is
// refused.
static void tarnlight_probe_all(watched_if *records, char const *const *names, size_t count)
{
  for (size_t i = 0; i < count; i++) {
    char const *name = names[i];
    size_t length = strlen(name);
    if (length >= IFNAMSIZ) tarnlight_die(100, "interface name too long: ", name);
    memset(records[i].name, 0, sizeof records[i].name);
    memcpy(records[i].name, name, length);
    int state = ravel_if_link_probe(name);
    if (state == -1) tarnlight_die_unable("get state for interface ", name);
    records[i].state = static_cast<unsigned>(state);
  }
}

static bool tarnlight_record_meets(watched_if const *record, uint32_t mask, bool down)
{
  return (record->state & mask) == (down ? 0 : mask);
}

// The condition holds when every record meets it. The test starts at the
// record that failed the last one, which most often still fails, so a
// test while waiting usually ends at its first record instead of passing
// over every interface after every event; it still sees every record
// before it says the condition holds.
static bool tarnlight_condition_holds(watched_if const *records, size_t count, uint32_t mask,
                                      bool down, size_t *unmet)
{
  for (size_t checked = 0; checked < count; checked++) {
    size_t i = (*unmet + checked) % count;
    if (!tarnlight_record_meets(records + i, mask, down)) {
      *unmet = i;
      return false;
    }
  }
  return true;
}

// Tests the condition, then sleeps until a datagram or the deadline, folds
// the datagram into the records, and tests again; returns once it holds.
static void tarnlight_wait(int fd, watched_if *records, size_t count, uint32_t mask, bool down,
                           tain const *deadline)
{
  iopause_fd entry = {fd, IOPAUSE_READ, 0};
  size_t unmet = 0;
  while (!tarnlight_condition_holds(records, count, mask, down, &unmet)) {
    int ready = iopause_stamp(&entry, 1, deadline, &STAMP);
    if (ready < 0) tarnlight_die_unable("iopause", "");
    if (ready == 0) tarnlight_die(99, "timed out", "");
    if (ravel_if_link_read(fd, records, count) == -1) {
      tarnlight_die_unable("read rtnetlink event", "");
    }
  }
}

int main(int argc, char const *const *argv)
{
  PROG = "tarnlight";
  tarnlight_settings settings;
  int first_operand = tarnlight_parse_options(argc, argv, &settings);
  tain timeout = tarnlight_relative_timeout(settings.timeout_ms);
  if (argc - first_operand < 2) tarnlight_die_usage();
  uint32_t mask = tarnlight_read_mask(argv[first_operand]);
  char const *const *names = argv + first_operand + 1;
  size_t count = static_cast<size_t>(argc - first_operand - 1);

  // Subscribed before the first probe, so a change during the probes is
  // queued and seen by the wait. The socket option takes an int: a larger
  // size asks for the most it can.
  int fd = ravel_if_link_init(settings.kbufsize > INT_MAX ? INT_MAX
                                                          : static_cast<int>(settings.kbufsize));
  if (fd == -1) tarnlight_die_unable("ravel_if_link_init", "");

  // The probes count against the time-out.
  tain deadline;
  tain_now_set_stopwatch(&STAMP);
  tain_add(&deadline, &STAMP, &timeout);

  auto *records = static_cast<watched_if *>(alloc(count * sizeof(watched_if)));
  if (!records) tarnlight_die_unable("allocate memory", "");
  tarnlight_probe_all(records, names, count);
  // Their order no longer matters: sorted, an event finds its records by
  // binary search.
  ravel_if_link_sort(records, count);
  tarnlight_wait(fd, records, count, mask, settings.down, &deadline);
  // Nothing to flush, and the socket and records live until the end.
  _exit(0);
}
