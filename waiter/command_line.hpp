// tarnlight's command line: the options, the numbers, the mask, the time-out
// and the interface names, read or checked without ending the process, so
// that the entry point says what is wrong and a fuzz target can call them.
// The types, the program's settings and faults, carry its name; the
// functions carry this unit's.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <skalibs/tai.h>
}

#include "condition.hpp"

struct tarnlight_settings {
  uint32_t timeout_ms = 0;     // 0: no time-out
  uint32_t kbufsize = 131072;  // kernel receive buffer of the event socket
};

// Reads a number of -k or the mask: s must be decimal digits and nothing
// else, fitting in 32 bits. A stray suffix could mean another number (0x3
// would be 0, a mask that holds at once; 128k would be 128 bytes), so it is
// refused rather than ignored.
bool command_line_scan_number(char const *s, uint32_t *number);

// Reads the time-out: decimal digits, fitting in 32 bits, and nothing else
// but an optional "ms" (250ms is 250). 0.5, 0x1F4 or 0s read as their
// leading digits would be 0, no time-out at all, and 10s would be 10 ms, so
// they are refused.
bool command_line_scan_timeout(char const *s, uint32_t *timeout_ms);

// What is wrong with the command line or with one of its names; each fault
// has a diagnostic of its own.
enum tarnlight_fault {
  tarnlight_fault_none,
  tarnlight_fault_usage,          // a bad option or number, too few operands, a name like an option
  tarnlight_fault_mask,           // a mask that is not a decimal number of 32 bits
  tarnlight_fault_name_too_long,  // IFNAMSIZ characters or more
  tarnlight_fault_name_invalid,   // a name the kernel never gives an interface
};

// The command line as read: how to wait, for what, on which names. The
// options fill the condition's mode and whether any one name is enough, the
// first operand its mask.
struct tarnlight_command_line {
  tarnlight_settings settings;
  tarnlight_condition condition;
  char const *const *names = nullptr;  // the operands after the mask, unchecked
  size_t name_count = 0;
  char const *faulty_operand = "";  // the operand that a fault names, "" for none
};

// Reads the options, then the operand count, then the mask, and stops at the
// first fault. A bad option, too few operands, or a name that begins with
// "-" (an option put after the operands, where it would be taken for a name)
// is the usage line, and wins over a bad mask. The names are otherwise left
// to be checked one by one as they are reached (command_line_check_name), so
// that an earlier name is probed before a later one is refused.
tarnlight_fault command_line_read(int argc, char const *const *argv, tarnlight_command_line *line);

// The time-out as a relative time; 0 means none.
tain command_line_relative_timeout(uint32_t timeout_ms);

// The size asked of the socket option, which takes an int: a larger one asks
// for the most it can.
int command_line_kbufsize(uint32_t kbufsize);

// Whether name can be an interface's name: tarnlight_fault_none, or one of
// the two name faults; the length is tested first.
tarnlight_fault command_line_check_name(char const *name);
