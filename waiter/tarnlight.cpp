// tarnlight: wait until every named network interface has all the link
// state bits of a mask (up mode) or none of them (down mode), following the
// kernel's link events, with an optional time-out.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

extern "C" {
#include <skalibs/alloc.h>
#include <skalibs/buffer.h>
#include <skalibs/iopause.h>
#include <skalibs/strerr.h>
#include <skalibs/tai.h>
}

#include "command_line.hpp"
#include "condition.hpp"
#include "if_link.hpp"

char const *PROG = "tarnlight";

static constexpr char const tarnlight_usage[] =
    "tarnlight [ -u | -d ] [ -t timeout ] [ -k kbufsize ] mask interface...";

// Exit codes; 0 means the condition holds.
static constexpr int tarnlight_exit_timed_out = 99;
static constexpr int tarnlight_exit_usage = 100;
static constexpr int tarnlight_exit_system = 111;

// What a refused name is called, by tarnlight_name_fault.
static char const *const tarnlight_name_fault_messages[] = {
    nullptr,                      // tarnlight_name_ok
    "interface name too long: ",  // tarnlight_name_too_long
    "invalid interface name: ",   // tarnlight_name_invalid
};
static_assert(sizeof tarnlight_name_fault_messages / sizeof *tarnlight_name_fault_messages ==
              tarnlight_name_invalid + 1);

// Standard error's buffer holds a whole line of PIPE_BUF bytes (a circular
// buffer keeps one byte free), so a diagnostic up to that size, however
// long the interface name in it, leaves in one write, which a pipe shared
// with other writers keeps whole.
static char tarnlight_stderr_storage[PIPE_BUF + 1];

static void tarnlight_stderr_init()
{
  buffer_init(buffer_2, &buffer_write, 2, tarnlight_stderr_storage,
              sizeof tarnlight_stderr_storage);
}

[[noreturn]] static void tarnlight_die_usage()
{
  char const *pieces[] = {PROG, ": usage: ", tarnlight_usage};
  strerr_diev(tarnlight_exit_usage, pieces, 3);
}

[[noreturn]] static void tarnlight_die(int code, char const *what, char const *object)
{
  char const *pieces[] = {PROG, ": fatal: ", what, object};
  strerr_diev(code, pieces, 4);
}

// Ends with the error of the call that failed; object may be "".
[[noreturn]] static void tarnlight_die_unable(char const *action, char const *object)
{
  char const *pieces[] = {PROG, ": fatal: ", "unable to ", action, object};
  strerr_dievsys(tarnlight_exit_system, pieces, 5);
}

// Parses the options; returns the index of the first operand.
static int tarnlight_options(int argc, char const *const *argv, tarnlight_settings *settings)
{
  int first_operand = tarnlight_parse_options(argc, argv, settings);
  if (first_operand == -1) tarnlight_die_usage();
  return first_operand;
}

static uint32_t tarnlight_read_mask(char const *operand)
{
  uint32_t mask;
  if (!tarnlight_scan_mask(operand, &mask)) {
    tarnlight_die(tarnlight_exit_usage, "invalid mask: ", operand);
  }
  return mask;
}

// Fills one record per name, in order, and probes it. Each name is tested
// when it is reached, so an earlier name is probed before a later one is
// refused.
static void tarnlight_probe_all(watched_if *records, char const *const *names, size_t count)
{
  for (size_t i = 0; i < count; i++) {
    char const *name = names[i];
    tarnlight_name_fault fault = tarnlight_check_name(name);
    if (fault != tarnlight_name_ok) {
      tarnlight_die(tarnlight_exit_usage, tarnlight_name_fault_messages[fault], name);
    }
    memset(records[i].name, 0, sizeof records[i].name);
    memcpy(records[i].name, name, strlen(name));
    int state = ravel_if_link_probe(name, &records[i].index);
    if (state == -1) tarnlight_die_unable("get state for interface ", name);
    records[i].state = static_cast<unsigned>(state);
  }
}

// Folds every queued datagram into the records, tests the condition, and
// sleeps until the next datagram or the deadline; returns once it holds.
// The test comes only after the queue is empty, so it never sees an event
// that came before a probe without the events that came after it: every
// record holds the latest state that the kernel reported.
static void tarnlight_wait(int fd, watched_if *records, size_t count, uint32_t mask, bool down,
                           tain const *deadline)
{
  iopause_fd entry = {fd, IOPAUSE_READ, 0};
  size_t unmet = 0;
  for (;;) {
    if (ravel_if_link_read(fd, records, count) == -1) {
      tarnlight_die_unable("read rtnetlink event", "");
    }
    if (condition_holds(records, count, mask, down, &unmet)) return;
    int ready = iopause_stamp(&entry, 1, deadline, &STAMP);
    if (ready < 0) tarnlight_die_unable("iopause", "");
    if (ready == 0) tarnlight_die(tarnlight_exit_timed_out, "timed out", "");
  }
}

int main(int argc, char const *const *argv)
{
  tarnlight_stderr_init();
  tarnlight_settings settings;
  int first_operand = tarnlight_options(argc, argv, &settings);
  tain timeout = tarnlight_relative_timeout(settings.timeout_ms);
  if (argc - first_operand < 2) tarnlight_die_usage();
  uint32_t mask = tarnlight_read_mask(argv[first_operand]);
  char const *const *names = argv + first_operand + 1;
  size_t count = static_cast<size_t>(argc - first_operand - 1);

  // Subscribed before the first probe, so a change during the probes is
  // queued and seen by the wait.
  int fd = ravel_if_link_init(tarnlight_kbufsize(settings.kbufsize));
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
  // A mask of 0 holds whatever the states are, so no event, nor a lost
  // one, can change the answer.
  if (!mask) _exit(0);
  // The probes took part of the time-out: with the clock read again, the
  // first wait lasts only what is left of it.
  tain_now_g();
  tarnlight_wait(fd, records, count, mask, settings.down, &deadline);
  // Nothing to flush, and the socket and records live until the end.
  _exit(0);
}
