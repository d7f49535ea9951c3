// tarnlight's command line, read without ending the process.
#include "command_line.hpp"

#include <net/if.h>

#include <climits>
#include <cstring>

extern "C" {
#include <skalibs/sgetopt.h>
#include <skalibs/uint32.h>
}

// The number of decimal digits at the start of s, their value in *number; 0
// when there are none. uint32_scan_base reads digits for as long as the
// value fits, so a digit where it stopped means the number was too big: that
// is 0 too, rather than the number cut to its first digits.
static size_t command_line_scan_digits(char const *s, uint32_t *number)
{
  size_t length = uint32_scan_base(s, number, 10);
  return s[length] >= '0' && s[length] <= '9' ? 0 : length;
}

bool command_line_scan_number(char const *s, uint32_t *number)
{
  size_t length = command_line_scan_digits(s, number);
  return length != 0 && s[length] == 0;
}

bool command_line_scan_timeout(char const *s, uint32_t *timeout_ms)
{
  size_t length = command_line_scan_digits(s, timeout_ms);
  return length != 0 && (s[length] == 0 || !strcmp(s + length, "ms"));
}

// Reads the options into the settings and the condition's mode and choice of
// names; returns the index of the first operand, or -1 at an unknown option
// or a bad number.
static int command_line_read_options(int argc, char const *const *argv,
                                     tarnlight_command_line *line)
{
  tarnlight_settings *settings = &line->settings;
  subgetopt state = SUBGETOPT_ZERO;
  for (;;) {
    int option = subgetopt_r(argc, argv, "udot:k:", &state);
    if (option == -1) return state.ind;
    switch (option) {
      case 'u':
        line->condition.down = false;
        break;
      case 'd':
        line->condition.down = true;
        break;
      case 'o':
        line->condition.any_one = true;
        break;
      case 't':
        if (!command_line_scan_timeout(state.arg, &settings->timeout_ms)) return -1;
        break;
      case 'k':
        if (!command_line_scan_number(state.arg, &settings->kbufsize)) return -1;
        break;
      default:
        return -1;
    }
  }
}

// Whether one of the names begins with "-": options end at the first
// operand, so an option put after the operands, or a "--" there, would be
// awaited as an interface that nothing ever names so.
static bool command_line_name_like_option(char const *const *names, size_t count)
{
  for (size_t i = 0; i < count; ++i) {
    if (names[i][0] == '-') return true;
  }
  return false;
}

tarnlight_fault command_line_read(int argc, char const *const *argv, tarnlight_command_line *line)
{
  int first_operand = command_line_read_options(argc, argv, line);
  // At least the mask and one name.
  if (first_operand == -1 || argc - first_operand < 2) return tarnlight_fault_usage;
  char const *const *names = argv + first_operand + 1;
  auto name_count = static_cast<size_t>(argc - first_operand - 1);
  if (command_line_name_like_option(names, name_count)) return tarnlight_fault_usage;
  char const *mask_operand = argv[first_operand];
  if (!command_line_scan_number(mask_operand, &line->condition.mask)) {
    line->faulty_operand = mask_operand;
    return tarnlight_fault_mask;
  }
  line->names = names;
  line->name_count = name_count;
  return tarnlight_fault_none;
}

// tain_from_millisecs takes an int, too small for the longest time-outs, so
// the time-out is made of whole seconds plus the milliseconds left.
tain command_line_relative_timeout(uint32_t timeout_ms)
{
  tain relative = tain_infinite_relative;
  if (timeout_ms == 0) return relative;
  tain seconds, rest;
  tain_ulong(&seconds, timeout_ms / 1000);
  tain_from_millisecs(&rest, static_cast<int>(timeout_ms % 1000));
  tain_add(&relative, &seconds, &rest);
  return relative;
}

int command_line_kbufsize(uint32_t kbufsize)
{
  return kbufsize > INT_MAX ? INT_MAX : static_cast<int>(kbufsize);
}

// The bytes that the kernel counts as white space in a name: tab, line feed,
// vertical tab, form feed, carriage return, space, and 0xA0, the no-break
// space of Latin-1.
static bool command_line_is_kernel_space(unsigned char c)
{
  return (c >= '\t' && c <= '\r') || c == ' ' || c == 0xA0;
}

// The kernel refuses to give an interface an empty name, "." or "..", or a
// name holding "/", ":" or white space, so a wait for one could never end;
// ":" would also name an address label, never seen in a link event.
tarnlight_fault command_line_check_name(char const *name)
{
  size_t length = strlen(name);
  if (length >= IFNAMSIZ) return tarnlight_fault_name_too_long;
  if (length == 0 || !strcmp(name, ".") || !strcmp(name, "..")) return tarnlight_fault_name_invalid;
  for (size_t i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == ':' || command_line_is_kernel_space(c)) {
      return tarnlight_fault_name_invalid;
    }
  }
  return tarnlight_fault_none;
}
