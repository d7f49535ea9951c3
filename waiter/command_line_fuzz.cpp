// tarnlight's command line: the input, split on NUL bytes, is the argument
// vector. The line as read, the names and the time-out arithmetic must agree
// with a plain model of each: options as POSIX getopt reads "udot:k:", then
// at least two operands, then names that do not begin with "-", then the
// mask, the first fault found being the one given; the mask and a buffer
// size as nothing but decimal digits, a time-out as digits with an optional
// "ms", all refused past 32 bits; names as the kernel's rules. Four leading
// bytes also give a time-out and a buffer size of their own, so that every
// 32-bit value is reached.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.hpp"

// Decimal digits and nothing else, refused past 32 bits.
static bool model_number(char const *s, uint32_t *number)
{
  if (!(*s >= '0' && *s <= '9')) return false;
  uint64_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + static_cast<uint64_t>(*s - '0');
    if (value > UINT32_MAX) return false;
  }
  if (*s) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

// The same, or the same followed by "ms".
static bool model_timeout(char const *s, uint32_t *timeout_ms)
{
  std::string digits = s;
  if (digits.size() > 2 && digits.ends_with("ms")) digits.resize(digits.size() - 2);
  return model_number(digits.c_str(), timeout_ms);
}

// POSIX getopt over "udot:k:": -1 for the usage line, else the index of the
// first operand.
static int model_options(int argc, char const *const *argv, tarnlight_command_line *line)
{
  tarnlight_settings *settings = &line->settings;
  int index = 1;
  while (index < argc) {
    char const *word = argv[index];
    if (word[0] != '-' || word[1] == 0) return index;
    if (!strcmp(word, "--")) return index + 1;
    ++index;
    for (char const *letter = word + 1; *letter; ++letter) {
      if (*letter == 'u' || *letter == 'd') {
        line->condition.down = *letter == 'd';
        continue;
      }
      if (*letter == 'o') {
        line->condition.any_one = true;
        continue;
      }
      if (*letter != 't' && *letter != 'k') return -1;
      char const *argument = letter + 1;
      if (!*argument) {
        if (index == argc) return -1;
        argument = argv[index++];
      }
      bool scanned = *letter == 't' ? model_timeout(argument, &settings->timeout_ms)
                                    : model_number(argument, &settings->kbufsize);
      if (!scanned) return -1;
      break;
    }
  }
  return index;
}

static tarnlight_fault model_name(std::string const &name)
{
  if (name.size() >= 16) return tarnlight_fault_name_too_long;
  if (name.empty() || name == "." || name == "..") return tarnlight_fault_name_invalid;
  for (unsigned char c : name) {
    if (c == '/' || c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
        c == '\r' || c == 0xA0) {
      return tarnlight_fault_name_invalid;
    }
  }
  return tarnlight_fault_none;
}

static void check_timeout(uint32_t ms)
{
  tain relative = command_line_relative_timeout(ms);
  if (ms == 0) {
    if (relative.sec.x != tain_infinite_relative.sec.x ||
        relative.nano != tain_infinite_relative.nano) {
      abort();
    }
    return;
  }
  if (relative.sec.x != ms / 1000 || relative.nano != (ms % 1000) * 1000000u) abort();
}

static void check_kbufsize(uint32_t size)
{
  if (command_line_kbufsize(size) != (size > INT_MAX ? INT_MAX : static_cast<int>(size))) abort();
}

// The line as read against the model: the options, then the operand count,
// then a name like an option, then the mask decide the fault; the names are
// checked one by one.
static void check_command_line(int argc, char const *const *argv)
{
  tarnlight_command_line line, model;
  tarnlight_fault fault = command_line_read(argc, argv, &line);
  int first = model_options(argc, argv, &model);
  int operands = first == -1 ? 0 : argc - first;
  tarnlight_fault want = tarnlight_fault_none;
  bool dash_name = false;
  for (int i = first + 1; first != -1 && i < argc; ++i) dash_name = dash_name || argv[i][0] == '-';
  if (operands < 2 || dash_name) {
    want = tarnlight_fault_usage;
  } else if (!model_number(argv[first], &model.condition.mask)) {
    want = tarnlight_fault_mask;
  }
  if (fault != want) abort();
  if (fault == tarnlight_fault_usage) {
    if (strcmp(line.faulty_operand, "")) abort();
    return;
  }
  if (line.condition.down != model.condition.down ||
      line.condition.any_one != model.condition.any_one ||
      line.settings.timeout_ms != model.settings.timeout_ms ||
      line.settings.kbufsize != model.settings.kbufsize) {
    abort();
  }
  check_timeout(line.settings.timeout_ms);
  check_kbufsize(line.settings.kbufsize);
  if (fault == tarnlight_fault_mask) {
    if (line.faulty_operand != argv[first]) abort();
    return;
  }
  if (line.condition.mask != model.condition.mask || line.names != argv + first + 1 ||
      line.name_count != static_cast<size_t>(operands - 1) || strcmp(line.faulty_operand, "")) {
    abort();
  }
  for (int i = first + 1; i < argc; ++i) {
    if (command_line_check_name(argv[i]) != model_name(argv[i])) abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size >= 4) {
    uint32_t value;
    memcpy(&value, data, sizeof value);
    check_timeout(value);
    check_kbufsize(value);
  }
  std::string input(reinterpret_cast<char const *>(data), size);
  std::vector<std::string> words = {"tarnlight"};
  for (size_t start = 0; start <= input.size() && words.size() < 32;) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    words.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char const *> argv;
  for (std::string const &word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());

  for (std::string const &word : words) {
    uint32_t got = 0, want = 0;
    bool scanned = command_line_scan_number(word.c_str(), &got);
    if (scanned != model_number(word.c_str(), &want) || (scanned && got != want)) abort();
    scanned = command_line_scan_timeout(word.c_str(), &got);
    if (scanned != model_timeout(word.c_str(), &want) || (scanned && got != want)) abort();
  }

  check_command_line(argc, argv.data());
  return 0;
}
