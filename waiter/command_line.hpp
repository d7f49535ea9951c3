// tarnlight's command line: the options, the numbers, the time-out and
// the interface names, each read or checked without ending the process,
// so that the entry point says what is wrong and a fuzz target can call
// them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <skalibs/tai.h>
}

struct tarnlight_settings {
  bool down = false;           // down mode: wait until no interface has a mask bit
  uint32_t timeout_ms = 0;     // 0: no time-out
  uint32_t kbufsize = 131072;  // kernel receive buffer of the event socket
};

// Reads the leading decimal digits of s, whatever follows them ignored
// (250ms is 250), as the time-out and buffer size are read; false when s
// does not begin with a digit or its digits do not fit in 32 bits.
bool tarnlight_scan_number(char const *s, uint32_t *number);

// Reads the mask: s must be decimal digits and nothing else, fitting in
// 32 bits. A stray suffix could mean another mask (0x3 would be 0, which
// holds at once), so it is refused rather than ignored.
bool tarnlight_scan_mask(char const *s, uint32_t *mask);

// Parses the options into settings; returns the index of the first
// operand, or -1 when the usage line is due.
int tarnlight_parse_options(int argc, char const *const *argv, tarnlight_settings *settings);

// The time-out as a relative time; 0 means none.
tain tarnlight_relative_timeout(uint32_t timeout_ms);

// The size asked of the socket option, which takes an int: a larger one
// asks for the most it can.
int tarnlight_kbufsize(uint32_t kbufsize);

enum tarnlight_name_fault {
  tarnlight_name_ok,
  tarnlight_name_too_long,  // IFNAMSIZ characters or more
  tarnlight_name_invalid,   // a name the kernel never gives an interface
};

// Whether name can be an interface's name; the length is tested first.
tarnlight_name_fault tarnlight_check_name(char const *name);
