// tarnlight: wait until every named network interface, or with -o any one of
// them, has all the link state and address bits of a mask (up mode) or none
// of them (down mode), following the kernel's link and address events, with
// an optional time-out.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>

extern "C" {
#include <skalibs/alloc.h>
#include <skalibs/buffer.h>
#include <skalibs/iopause.h>
#include <skalibs/strerr.h>
#include <skalibs/tai.h>
}

#include "command_line.hpp"
#include "condition.hpp"
#include "if_addr.hpp"
#include "if_link.hpp"
#include "if_link_walk.hpp"

char const *PROG = "tarnlight";

static constexpr char const tarnlight_usage[] =
    "tarnlight [ -u | -d ] [ -o ] [ -t timeout ] [ -k kbufsize ] mask interface...";

// Exit codes; 0 means the condition holds.
static constexpr int tarnlight_exit_timed_out = 99;
static constexpr int tarnlight_exit_usage = 100;
static constexpr int tarnlight_exit_system = 111;

// Standard error's buffer holds a whole line of PIPE_BUF bytes (a circular
// buffer keeps one byte free), so a diagnostic up to that size, however long
// the interface name in it, leaves in one write, which a pipe shared with
// other writers keeps whole.
static char tarnlight_stderr_storage[PIPE_BUF + 1];

static void tarnlight_stderr_init()
{
  buffer_init(buffer_2, &buffer_write, 2, tarnlight_stderr_storage,
              sizeof tarnlight_stderr_storage);
}

// The diagnostic of each fault, by tarnlight_fault: the kind of line, then
// what is wrong, followed by the operand that the fault names.
struct tarnlight_fault_line {
  int exit_code;
  char const *kind;
  char const *what;
};
static tarnlight_fault_line const tarnlight_fault_lines[] = {
    {0, nullptr, nullptr},                                             // none
    {tarnlight_exit_usage, ": usage: ", tarnlight_usage},              // usage
    {tarnlight_exit_usage, ": fatal: ", "invalid mask: "},             // mask
    {tarnlight_exit_usage, ": fatal: ", "interface name too long: "},  // name_too_long
    {tarnlight_exit_usage, ": fatal: ", "invalid interface name: "},   // name_invalid
};
static_assert(sizeof tarnlight_fault_lines / sizeof *tarnlight_fault_lines ==
              tarnlight_fault_name_invalid + 1);

[[noreturn]] static void tarnlight_die_fault(tarnlight_fault fault, char const *operand)
{
  tarnlight_fault_line const &diagnostic = tarnlight_fault_lines[fault];
  char const *pieces[] = {PROG, diagnostic.kind, diagnostic.what, operand};
  strerr_diev(diagnostic.exit_code, pieces, std::size(pieces));
}

[[noreturn]] static void tarnlight_die(int code, char const *what, char const *object)
{
  char const *pieces[] = {PROG, ": fatal: ", what, object};
  strerr_diev(code, pieces, std::size(pieces));
}

// Ends with the error of the call that failed; object may be "".
[[noreturn]] static void tarnlight_die_unable(char const *action, char const *object)
{
  char const *pieces[] = {PROG, ": fatal: ", "unable to ", action, object};
  strerr_dievsys(tarnlight_exit_system, pieces, std::size(pieces));
}

// What every step of a wait needs at hand: the records (sorted by name once
// the start-up probes are done), the names in command-line order, which the
// sorted records no longer keep, the condition, the deadline, and the event
// socket with the buffer size last asked for it.
struct tarnlight_wait {
  watched_if *records;
  size_t count;
  char const *const *names;
  // Room for a time-out to list the unmet names, set up before the probes,
  // so that the listing needs no memory of its own.
  condition_unmet_entry *unmet_room;
  // Room for the sort of the records, set up with unmet_room and freed once
  // the probes are done and the records sorted: a time-out during the probes
  // sorts them too.
  unsigned *sort_room;
  tarnlight_condition condition;
  tain deadline;
  int fd;
  int kbufsize;
  // Whether the queue was read empty after the last probe: every message
  // read from then on is newer than every probe.
  bool newer_than_probes;
  // The addresses, for a mask with address bits; else null.
  ravel_if_addr_follow *addresses;
};

// The families whose last dump was not read to its end.
static unsigned tarnlight_families_not_probed(ravel_if_addr_follow const *addresses)
{
  if (!addresses) return 0;
  return (addresses->dump_complete[addr_slot_ipv4] ? 0 : ADDR_FAMILY_IPV4) |
         (addresses->dump_complete[addr_slot_ipv6] ? 0 : ADDR_FAMILY_IPV6);
}

// One line for an awaited name that does not meet the condition.
static void tarnlight_info_unmet(watched_if const *record, void *context)
{
  auto const *run = static_cast<tarnlight_wait const *>(context);
  char address_words[condition_address_words_max];
  condition_address_words(record, &run->condition, tarnlight_families_not_probed(run->addresses),
                          address_words);
  char const *pieces[] = {
      PROG, ": info: ", record->name, ": ", condition_record_words(record), address_words};
  strerr_warnv(pieces, std::size(pieces));
}

// A family whose dump was not read to its end is known of no interface: the
// dump may have stopped before an interface's replies, in either mode. So
// each interface that exists fails on the bits of that family that the mask
// asks, and is listed; its line says the family was not probed rather than
// what these bits hold.
static void tarnlight_fail_families_not_probed(tarnlight_wait const *run)
{
  unsigned families = tarnlight_families_not_probed(run->addresses);
  unsigned bits = (families & ADDR_FAMILY_IPV4 ? ADDR_IPV4 : 0) |
                  (families & ADDR_FAMILY_IPV6 ? ADDR_IPV6_GLOBAL | ADDR_IPV6_LINK : 0);
  bits &= run->condition.mask;
  if (!bits) return;
  for (size_t i = 0; i < run->count; ++i) {
    watched_if &record = run->records[i];
    if (record.index == condition_not_probed || !(record.state & LINK_EXISTS)) continue;
    record.addresses = run->condition.down ? record.addresses | bits : record.addresses & ~bits;
  }
}

// Says which names did not meet the condition, one line each in command-line
// order, then "timed out", and ends with 99; the records are those of every
// name, sorted by ravel_if_link_sort. A write that fails, to a reader gone
// or a full disk, changes nothing of that status.
[[noreturn]] static void tarnlight_die_timed_out(tarnlight_wait const *run)
{
  // A disposition, not a handler: the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  tarnlight_fail_families_not_probed(run);
  condition_list_unmet(run->records, run->names, run->count, &run->condition, run->unmet_room,
                       &tarnlight_info_unmet, const_cast<tarnlight_wait *>(run));
  tarnlight_die(tarnlight_exit_timed_out, "timed out", "");
}

// A time-out before the probes reached every name: the names not reached get
// records marked as never probed, so that they are listed too. A name too
// long for a record names no interface; the bytes kept of it are never one
// that the listing looks for.
[[noreturn]] static void tarnlight_die_timed_out_probing(tarnlight_wait *run, size_t probed)
{
  for (size_t i = probed; i < run->count; ++i) {
    run->records[i] = watched_if{};
    memcpy(run->records[i].name, run->names[i], strnlen(run->names[i], IFNAMSIZ - 1));
    run->records[i].index = condition_not_probed;
  }
  ravel_if_link_sort(run->records, run->count, run->sort_room);
  tarnlight_die_timed_out(run);
}

static bool tarnlight_deadline_passed(tain const *deadline)
{
  tain_now_g();
  return !tain_less(&STAMP, deadline);
}

// Fills one record per name, in order, and probes it. Each name is tested
// when it is reached, so an earlier name is probed before a later one is
// refused; the deadline is looked at before each probe, but for a mask of 0,
// which holds whatever the probes say.
static void tarnlight_probe_all(tarnlight_wait *run)
{
  watched_if *records = run->records;
  for (size_t i = 0; i < run->count; ++i) {
    if (run->condition.mask && tarnlight_deadline_passed(&run->deadline)) {
      tarnlight_die_timed_out_probing(run, i);
    }
    char const *name = run->names[i];
    tarnlight_fault fault = command_line_check_name(name);
    if (fault != tarnlight_fault_none) tarnlight_die_fault(fault, name);
    records[i] = watched_if{};
    memcpy(records[i].name, name, strlen(name));
    int state = ravel_if_link_probe(name, &records[i].index);
    if (state == -1) tarnlight_die_unable("get state for interface ", name);
    records[i].state = static_cast<unsigned>(state);
  }
}

// The walk's probe of a name again, for a message that may be older than the
// name's last probe; the deadline holds between these probes too.
static int tarnlight_reprobe(void *context, char const *name, int *index)
{
  auto const *run = static_cast<tarnlight_wait const *>(context);
  if (tarnlight_deadline_passed(&run->deadline)) tarnlight_die_timed_out(run);
  int state = ravel_if_link_probe(name, index);
  if (state == -1) tarnlight_die_unable("get state for interface ", name);
  return state;
}

// Twice the receive buffer that the socket has now, or that was asked for
// when that is more; the kernel caps what the caller may not set.
static int tarnlight_doubled_kbufsize(int fd, int asked)
{
  int given = 0;
  socklen_t length = sizeof given;
  // The kernel reports twice the size that it was given.
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &given, &length) == 0 && given / 2 > asked) {
    asked = given / 2;
  }
  return asked > INT_MAX / 2 ? INT_MAX : 2 * asked;
}

// The event socket, subscribed to link events and, for a mask with address
// bits, to the address events of the families asked.
static int tarnlight_open_events(tarnlight_wait const *run)
{
  int fd = ravel_if_link_init(run->kbufsize);
  if (fd == -1) tarnlight_die_unable("ravel_if_link_init", "");
  unsigned families = ravel_if_addr_families(run->condition.mask);
  if (families && ravel_if_link_join(fd, families) == -1) {
    tarnlight_die_unable("join the address groups", "");
  }
  return fd;
}

// Every family asked is dumped again once the queue is empty.
static void tarnlight_dump_again(tarnlight_wait *run)
{
  if (!run->addresses) return;
  unsigned families = ravel_if_addr_families(run->condition.mask);
  run->addresses->dump_due[addr_slot_ipv4] = families & ADDR_FAMILY_IPV4;
  run->addresses->dump_due[addr_slot_ipv6] = families & ADDR_FAMILY_IPV6;
}

// The kernel dropped events, so the records may be out of date with nothing
// queued to correct them. A new socket with twice the buffer, subscribed
// before every name is probed again, takes the old one's place, and its
// queue is read as after the start-up probes, the addresses dumped again
// once it is empty.
static void tarnlight_resync(tarnlight_wait *run)
{
  run->kbufsize = tarnlight_doubled_kbufsize(run->fd, run->kbufsize);
  int fd = tarnlight_open_events(run);
  close(run->fd);
  run->fd = fd;
  run->newer_than_probes = false;
  ravel_if_link_reprobe const reprobe = {tarnlight_reprobe, run};
  ravel_if_link_reprobe_all(run->records, run->count, &reprobe, run->addresses);
  tarnlight_dump_again(run);
}

// Sleeps until fd has a datagram or the deadline passes, which ends the wait
// with the time-out.
static void tarnlight_pause_for(tarnlight_wait const *run, int fd)
{
  iopause_fd entry = {fd, IOPAUSE_READ, 0};
  // The reads and probes took part of the time-out: with the clock read
  // again, the wait lasts only what is left of it.
  tain_now_g();
  int ready = iopause_stamp(&entry, 1, &run->deadline, &STAMP);
  if (ready < 0) tarnlight_die_unable("iopause", "");
  if (ready == 0) tarnlight_die_timed_out(run);
}

// Reads one dump of the family at slot to its end, the deadline looked at
// between datagrams: a dump still streaming at the deadline ends the wait
// with the time-out, and that family's addresses are not probed.
static void tarnlight_dump_family(tarnlight_wait *run, int slot)
{
  static int const families[] = {AF_INET, AF_INET6};  // by slot
  if (tarnlight_deadline_passed(&run->deadline)) tarnlight_die_timed_out(run);
  int fd = ravel_if_link_dump_request(families[slot]);
  if (fd == -1) tarnlight_die_unable("ask for the addresses", "");
  ravel_if_addr_dump_begin(run->addresses, slot);
  for (;;) {
    int read = ravel_if_link_read_dump(fd, run->addresses, run->records, run->count);
    if (read == 2) break;
    if (read == -1) tarnlight_die_unable("read the addresses", "");
    if (tarnlight_deadline_passed(&run->deadline)) tarnlight_die_timed_out(run);
    if (read == 0) tarnlight_pause_for(run, fd);
  }
  close(fd);
  ravel_if_addr_dump_end(run->addresses, slot, run->records, run->count);
}

// Makes each dump that is due, once: true when there was one.
static bool tarnlight_dump_due(tarnlight_wait *run)
{
  if (!run->addresses) return false;
  bool dumped = false;
  for (int slot = addr_slot_ipv4; slot <= addr_slot_ipv6; ++slot) {
    if (!run->addresses->dump_due[slot]) continue;
    tarnlight_dump_family(run, slot);
    dumped = true;
  }
  return dumped;
}

// Reads datagrams until the queue is empty, the deadline looked at after
// each one, so that a queue that never empties ends with the time-out. Until
// the queue was read empty after the last probe, a message may be older than
// a probe, and the walk probes again the names that it would move to another
// interface.
static void tarnlight_read_batch(tarnlight_wait *run)
{
  ravel_if_link_reprobe const reprobe = {tarnlight_reprobe, run};
  for (;;) {
    ssize_t read = ravel_if_link_read(run->fd, run->records, run->count,
                                      run->newer_than_probes ? nullptr : &reprobe, run->addresses);
    if (read == 0) break;
    if (read == -1 && errno != ENOBUFS) tarnlight_die_unable("read rtnetlink event", "");
    if (read == -1) tarnlight_resync(run);
    if (tarnlight_deadline_passed(&run->deadline)) tarnlight_die_timed_out(run);
  }
  run->newer_than_probes = true;
}

// Reads the queue empty, then makes the address dumps that its messages made
// due, at most one per family, and reads again what came meanwhile, until a
// batch asks for none: every message read after that is newer than every
// probe and every dump.
static void tarnlight_read_queue(tarnlight_wait *run)
{
  do {
    tarnlight_read_batch(run);
  } while (tarnlight_dump_due(run));
  if (run->addresses) {
    run->addresses->dump_stands[addr_slot_ipv4] = true;
    run->addresses->dump_stands[addr_slot_ipv6] = true;
  }
}

// Folds every queued datagram into the records, tests the condition, and
// sleeps until the next datagram or the deadline; once it holds, returns the
// position in names of the first name that meets it, with -o. The test comes
// only after the queue is empty, so it never sees an event that came before
// a probe without the events that came after it: every record holds the
// latest state that the kernel reported.
static size_t tarnlight_wait_until_met(tarnlight_wait *run)
{
  condition_cursor cursor;
  for (;;) {
    tarnlight_read_queue(run);
    if (condition_holds(run->records, run->names, run->count, &run->condition, &cursor)) {
      return cursor.met;
    }
    tarnlight_pause_for(run, run->fd);
  }
}

// Ends with 0; with -o, after one line on standard output naming the
// interface to use, in one write. As with the time-out's lines, a write that
// fails, to a closed output or a reader gone, changes nothing of that
// status: the condition held, and SIGPIPE is ignored since the start.
[[noreturn]] static void tarnlight_exit_met(tarnlight_wait const *run, size_t met)
{
  if (run->condition.any_one) {
    char const *name = run->names[met];
    buffer_put(buffer_1, name, strlen(name));
    buffer_putsflush(buffer_1, "\n");
  }
  // Nothing else to flush, and the socket and records live until the end.
  _exit(0);
}

int main(int argc, char const *const *argv)
{
  tarnlight_stderr_init();
  tarnlight_command_line line;
  tarnlight_fault fault = command_line_read(argc, argv, &line);
  if (fault != tarnlight_fault_none) tarnlight_die_fault(fault, line.faulty_operand);
  // A disposition, not a handler: the name's write fails with EPIPE instead
  // of ending the run. Set before the wait, so that after the event that
  // ends it the write is the one system call that -o adds.
  if (line.condition.any_one) signal(SIGPIPE, SIG_IGN);
  tain timeout = command_line_relative_timeout(line.settings.timeout_ms);
  tarnlight_wait run = {.records = nullptr,
                        .count = line.name_count,
                        .names = line.names,
                        .unmet_room = nullptr,
                        .sort_room = nullptr,
                        .condition = line.condition,
                        .deadline = {},
                        .fd = -1,
                        .kbufsize = command_line_kbufsize(line.settings.kbufsize),
                        .newer_than_probes = false,
                        .addresses = nullptr};
  ravel_if_addr_follow addresses = ravel_if_addr_start(run.condition.mask);
  if (addresses.mask_bits) run.addresses = &addresses;

  // Subscribed before the first probe, so a change during the probes is
  // queued and seen by the wait.
  run.fd = tarnlight_open_events(&run);

  // The probes count against the time-out.
  tain_now_set_stopwatch(&STAMP);
  tain_add(&run.deadline, &STAMP, &timeout);

  run.records = static_cast<watched_if *>(alloc(line.name_count * sizeof(watched_if)));
  run.unmet_room =
      static_cast<condition_unmet_entry *>(alloc(line.name_count * sizeof(condition_unmet_entry)));
  run.sort_room = static_cast<unsigned *>(alloc(line.name_count * sizeof(unsigned)));
  if (!run.records || !run.unmet_room || !run.sort_room) {
    tarnlight_die_unable("allocate memory", "");
  }
  tarnlight_probe_all(&run);
  // Their order no longer matters: sorted, an event finds its records by
  // binary search.
  ravel_if_link_sort(run.records, run.count, run.sort_room);
  alloc_free(run.sort_room);
  run.sort_room = nullptr;
  // A mask of 0 holds whatever the states are, so no event, nor a lost one,
  // can change the answer; with -o, the first name meets it.
  if (!run.condition.mask) tarnlight_exit_met(&run, 0);
  // Copies of a name probed at different times may disagree, with no message
  // to come that would set them right: the name is asked again. The
  // addresses are dumped once the queue is first read empty.
  ravel_if_link_reprobe const reprobe = {tarnlight_reprobe, &run};
  ravel_if_link_reprobe_differing(run.records, run.count, &reprobe, run.addresses);
  tarnlight_exit_met(&run, tarnlight_wait_until_met(&run));
}
