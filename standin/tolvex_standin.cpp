// Stand-in for korrel's control tool, for the front end's tests, the demo
// and the benchmarks. It keeps a tiny service database in a state directory,
// logs every call, and can be told to misbehave. It is never installed: a
// build with the tests, the demo or the benchmarks places it as
// standin-path/tolvex in the build directory.
//
// $KC_TOLVEX_STATE names the state directory, which must exist; without the
// variable every call fails with "tolvex: fatal: KC_TOLVEX_STATE is not set"
// and status 70. The directory holds:
//   known            the catalogue: listall prints it byte for byte (and a
//                    newline if it lacks a last one and extra names
//                    follow), and its non-empty lines are the known
//                    services
//   listall_extra    "N [PREFIX]": listall also prints PREFIX1 .. PREFIXN
//                    (N decimal digits, PREFIX defaults to "u"), and those
//                    are known too (the benchmarks' large catalogues)
//   up/NAME, enabled/NAME, masked/NAME
//                    present while NAME is up, enabled, masked; the stand-in
//                    makes and removes them
//   boot-transition  present: compile and update answer 111, which the front
//                    end takes as a deferral
//   calls.log        one line per call: pid, ppid, then every argument
//                    including argv[0], separated by tabs; a backslash, tab,
//                    newline or carriage return inside an argument is
//                    written as \\, \t, \n, \r
//   faults/SUB.UNIT or faults/SUB
//                    directives run in order before the call of subcommand
//                    SUB does its own work (the first unit argument with a
//                    file of its own wins, else the file of the subcommand);
//                    see below
// Of these, known, listall_extra and the fault files may be absent (an empty
// catalogue, no extra names, no faults); but one that is there and is no
// regular file, or a faults or flag directory that is a file, makes the
// state directory broken.
//
// Answers: isup 0 for a unit that is up, 3 for one that is not, 1 for an
// unknown one; isenabled 0 for enabled and not masked, 1 otherwise, 2 for an
// unknown unit. start, stop, restart, reload, enable, disable, mask and
// unmask refuse an unknown unit, and start, restart and enable a masked one,
// with "tolvex: fatal: ..." and status 1, before anything changes; otherwise
// they set or clear the unit's file and answer 0, but reload, which changes
// nothing: it answers 0, or 2 (restart instead) when a unit is not up.
// compile and update answer 0, or 111 during a boot transition; listall 0,
// and listforecast 0 after a line per known service: NAME.service, tabs to
// column 32 (one tab after a longer name) and its state, masked, enabled or
// disabled. A call it cannot take (a wrong number of units, an unknown
// subcommand) ends with "tolvex: usage: ..." and 100; a broken state
// directory or fault file with "tolvex: fatal: ..." and 70, a code that
// means nothing to the front end, so that a broken fixture is never taken
// for a deferral (111) or a tool's answer.
//
// A fault file holds one directive a line, run in order:
//   stdout TEXT, stderr TEXT  write TEXT, with \n, \t, \r, \\ and \xHH
//                             decoded; any other backslash is a bad
//                             escape
//   exit N                    end the call with status N, 0 to 255
//   signal N                  end the call by signal N, 1 to 64
//   remove PATH               delete PATH (such as the tolvex that the front
//                             end's next exec would run)
//   create PATH TEXT          make the new file PATH, mode 0755 whatever
//                             the umask, holding TEXT (escapes decoded as
//                             for stdout); PATH must not exist
//   sleep MS                  pause MS milliseconds
//   nonblock-reader           make the parent's reading end of the pipe on
//                             standard output non-blocking
//   hold                      wait, at most 20 s, until nobody reads that
//                             pipe any more
//   report env NAME           write "tolvex: env NAME=VALUE" (or "tolvex:
//                             env NAME unset") on standard error
//   report sigchld            write "tolvex: sigchld default" (or "ignored")
//                             on standard error
// Unless exit or signal ends it, the call then does its own work. A number
// is decimal digits only, without sign or blank; an unknown directive, a bad
// escape, or a number that is not one or is out of its directive's range
// makes the fault file broken.
//
// For example, in the shell that the README's "Trying tavrel by hand" sets
// up: a reload that asks for a restart, a query that fails, a failing
// catalogue, a boot transition, and a tolvex that is gone by the time the
// front end would exec it.
//   $ f=$KC_TOLVEX_STATE/faults
//   $ mkdir "$f"
//   $ printf 'exit 2\n' > "$f/reload"
//   $ : > "$KC_TOLVEX_STATE/calls.log"
//   $ tavrel reload-or-restart nginx
//   $ cut -f3- "$KC_TOLVEX_STATE/calls.log" | tr '\t' ' '
//   tolvex listall
//   tolvex reload nginx
//   tolvex restart nginx
//   $ rm "$f/reload"
//   $ printf 'stderr tolvex: not answering\\n\nexit 4\n' > "$f/isup.nginx"
//   $ tavrel is-active nginx
//   tolvex: not answering
//   unknown
//   $ echo $?
//   4
//   $ rm "$f/isup.nginx"
//   $ printf 'exit 1\n' > "$f/listall"
//   $ tavrel stop nginx
//   pellworth: fatal: tolvex listall failed
//   $ echo $?
//   111
//   $ rm "$f/listall"
//   $ touch "$KC_TOLVEX_STATE/boot-transition"
//   $ tavrel disable sshd
//   pellworth: info: tolvex compile: deferred: boot transition in progress
//   $ echo $?
//   0
//   $ rm "$KC_TOLVEX_STATE/boot-transition"
//   $ mkdir /tmp/korrel/tool
//   $ cp build-demo/standin-path/tolvex /tmp/korrel/tool/
//   $ printf 'remove /tmp/korrel/tool/tolvex\n' > "$f/listall"
//   $ PATH=/tmp/korrel/tool:/tmp/korrel/bin tavrel restart nginx
//   pellworth: fatal: unable to exec tolvex: No such file or directory
//   $ echo $?
//   127
//   $ rm "$f/listall"
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "escapes.hpp"

namespace
{

std::string state_dir;

void write_all(int fd, char const *data, size_t size)
{
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void put(int fd, std::string_view text) { write_all(fd, text.data(), text.size()); }

[[noreturn]] void die(int code, std::string_view tag, std::string_view message)
{
  std::string line = "tolvex: ";
  line.append(tag).append(": ").append(message).append("\n");
  put(2, line);
  _exit(code);
}

// Its own failures: 70 is no answer of the tool's contract.
[[noreturn]] void fatal(std::string_view message) { die(70, "fatal", message); }
[[noreturn]] void usage(std::string_view message) { die(100, "usage", message); }

// Reads the file path into content; false if there is none. Any other
// failure, or a path that names no regular file, breaks the state (a FIFO
// too: the open does not wait for a writer).
bool read_file(std::string const &path, std::string &content)
{
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return false;
  if (fd < 0) fatal("unable to open " + path + ": " + std::strerror(errno));
  struct stat st {
  };
  if (fstat(fd, &st) != 0) fatal("unable to stat " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) fatal(path + ": not a regular file");
  if (st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fatal("unable to read " + path + ": " + std::strerror(errno));
    if (got == 0) break;
    content.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

// Moves the first line of rest, without its newline, into line; false once
// rest is empty. The last line needs no newline.
bool take_line(std::string_view &rest, std::string_view &line)
{
  if (rest.empty()) return false;
  size_t eol = rest.find('\n');
  line = rest.substr(0, eol);
  rest = (eol == std::string_view::npos) ? std::string_view() : rest.substr(eol + 1);
  return true;
}

// Whether path exists; a failure other than its absence (such as a flag
// directory that is a file) breaks the state.
bool exists(std::string const &path)
{
  struct stat st {
  };
  if (stat(path.c_str(), &st) == 0) return true;
  if (errno != ENOENT) fatal("unable to stat " + path + ": " + std::strerror(errno));
  return false;
}

// A descriptor of 0, 1 or 2 that the caller closed is opened on /dev/null,
// so that no file this program opens lands on it by accident.
void plug_standard_fds()
{
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

void log_call(int argc, char **argv)
{
  std::string line = std::to_string(getpid()) + "\t" + std::to_string(getppid());
  for (int i = 0; i < argc; ++i) {
    line += '\t';
    for (char const *p = argv[i]; *p; ++p) escape_append(line, *p);
  }
  line += '\n';
  std::string path = state_dir + "/calls.log";
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fatal("unable to open " + path + ": " + std::strerror(errno));
  put(fd, line);
  close(fd);
}

// Eighteen digits, the most that parse_number reads: far above any count or
// pause that a fixture needs.
long const no_limit = 999999999999999999L;

// The decimal digits of text as a number from min to max, else false: no
// sign, no blank, no other byte.
bool parse_number(std::string_view text, long min, long max, long &value)
{
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= min && value <= max;
}

long number(std::string_view text, std::string_view what, long min, long max)
{
  long value = 0;
  if (!parse_number(text, min, max, value)) {
    fatal(std::string(what) + ": bad number: \"" + std::string(text) + "\"");
  }
  return value;
}

[[noreturn]] void die_by_signal(int sig)
{
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  kill(getpid(), sig);
  fatal("signal " + std::to_string(sig) + " did not end the process");
}

// Finds the descriptors of the parent process that share the pipe on our
// standard output, and sets O_NONBLOCK on them: a reader that is waiting for
// more then gets EAGAIN from its next read.
void nonblock_reader()
{
  struct stat out {
  };
  if (fstat(1, &out) != 0 || !S_ISFIFO(out.st_mode)) fatal("nonblock-reader: stdout is no pipe");
  pid_t parent = getppid();
  std::string fd_dir = "/proc/" + std::to_string(parent) + "/fd";
  DIR *dir = opendir(fd_dir.c_str());
  if (!dir) fatal("nonblock-reader: unable to open " + fd_dir + ": " + std::strerror(errno));
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  if (pidfd < 0) fatal(std::string("nonblock-reader: pidfd_open: ") + std::strerror(errno));
  int changed = 0;
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {
    };
    if (stat((fd_dir + "/" + entry->d_name).c_str(), &st) != 0) continue;
    if (st.st_ino != out.st_ino || st.st_dev != out.st_dev) continue;
    int target = std::atoi(entry->d_name);
    int fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, target, 0));
    if (fd < 0) fatal(std::string("nonblock-reader: pidfd_getfd: ") + std::strerror(errno));
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) ++changed;
    close(fd);
  }
  closedir(dir);
  close(pidfd);
  if (changed == 0) fatal("nonblock-reader: the parent holds no end of the pipe");
}

// Waits until nobody reads the pipe on standard output any more.
void hold_until_reader_gone()
{
  pollfd watch = {1, 0, 0};
  for (int waited_ms = 0; waited_ms < 20000; waited_ms += 100) {
    int ready = poll(&watch, 1, 100);
    if (ready > 0 && (watch.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
  }
}

// "env NAME": the variable's value, or that it is unset.
void report_env(std::string &line, std::string_view name)
{
  std::string name_text(name);
  char const *value = std::getenv(name_text.c_str());
  // Appended piece by piece: g++ 12 at -O2 and above reports a false overlap
  // (-Wrestrict) inside the concatenating operator+.
  line.append("env ").append(name_text).append(value ? "=" : " unset");
  if (value) line.append(value);
}

// "sigchld": whether the signal is ignored.
void report_sigchld(std::string &line)
{
  struct sigaction current {
  };
  sigaction(SIGCHLD, nullptr, &current);
  line += current.sa_handler == SIG_IGN ? "sigchld ignored" : "sigchld default";
}

// One line on standard error: "env NAME" or "sigchld".
void report(std::string_view what)
{
  std::string_view const env_request = "env ";
  std::string line = "tolvex: ";
  if (what.starts_with(env_request)) {
    report_env(line, what.substr(env_request.size()));
  } else if (what == "sigchld") {
    report_sigchld(line);
  } else {
    fatal("unknown report: " + std::string(what));
  }
  put(2, line + "\n");
}

// A fault's text with its escapes decoded; a bad escape breaks the fault
// file.
std::string decoded(std::string_view text, std::string_view what)
{
  std::string out;
  if (!escape_decode(text, out)) {
    fatal(std::string(what) + ": bad escape: \"" + std::string(text) + "\"");
  }
  return out;
}

// "PATH TEXT": a new executable file, never one written through a link
// (which could be the stand-in itself).
void create_file(std::string_view arg)
{
  size_t blank = arg.find(' ');
  std::string path(arg.substr(0, blank));
  std::string content =
      blank == std::string_view::npos ? "" : decoded(arg.substr(blank + 1), "create");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) fatal("create " + path + ": " + std::strerror(errno));
  // The mode whatever the umask: the file is made to be run.
  if (fchmod(fd, 0755) != 0) fatal("create " + path + ": " + std::strerror(errno));
  put(fd, content);
  if (close(fd) != 0) fatal("create " + path + ": " + std::strerror(errno));
}

void remove_file(std::string_view arg)
{
  if (unlink(std::string(arg).c_str()) != 0) {
    fatal("remove " + std::string(arg) + ": " + std::strerror(errno));
  }
}

void pause_ms(std::string_view arg)
{
  long ms = number(arg, "sleep", 0, no_limit);
  timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
}

// A line of a faults file: its first word, and what it does with the rest of
// the line.
struct fault_directive {
  std::string_view word;
  void (*run)(std::string_view arg) = nullptr;
};

fault_directive const fault_directives[] = {
    {"stdout", [](std::string_view arg) { put(1, decoded(arg, "stdout")); }},
    {"stderr", [](std::string_view arg) { put(2, decoded(arg, "stderr")); }},
    {"exit", [](std::string_view arg) { _exit(static_cast<int>(number(arg, "exit", 0, 255))); }},
    {"signal",
     [](std::string_view arg) { die_by_signal(static_cast<int>(number(arg, "signal", 1, 64))); }},
    {"remove", remove_file},
    {"create", create_file},
    {"sleep", pause_ms},
    {"nonblock-reader", [](std::string_view) { nonblock_reader(); }},
    {"hold", [](std::string_view) { hold_until_reader_gone(); }},
    {"report", report},
};

fault_directive const *find_directive(std::string_view word)
{
  for (fault_directive const &directive : fault_directives) {
    if (directive.word == word) return &directive;
  }
  return nullptr;
}

void run_faults(std::string const &sub, int argc, char **argv)
{
  std::string script;
  bool found = false;
  for (int i = 2; i < argc && !found; ++i) {
    std::string name = sub + "." + argv[i];
    // A unit that cannot be part of a file name has no file of its own.
    if (name.find('/') != std::string::npos || name.size() > NAME_MAX) continue;
    found = read_file(state_dir + "/faults/" + name, script);
  }
  if (!found && !read_file(state_dir + "/faults/" + sub, script)) return;

  std::string_view rest = script;
  std::string_view line;
  while (take_line(rest, line)) {
    if (line.empty()) continue;
    size_t blank = line.find(' ');
    std::string_view word = line.substr(0, blank);
    std::string_view arg =
        (blank == std::string_view::npos) ? std::string_view() : line.substr(blank + 1);
    fault_directive const *directive = find_directive(word);
    if (!directive) fatal("unknown fault directive: " + std::string(line));
    directive->run(arg);
  }
}

// The synthetic names of listall_extra.
struct extra_names {
  long count = 0;
  std::string prefix = "u";
};

extra_names read_extra()
{
  extra_names extra;
  std::string text;
  if (!read_file(state_dir + "/listall_extra", text)) return extra;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  size_t blank = text.find(' ');
  if (!parse_number(std::string_view(text).substr(0, blank), 0, no_limit, extra.count)) {
    fatal("listall_extra: bad number: \"" + text + "\"");
  }
  if (blank != std::string::npos) extra.prefix = text.substr(blank + 1);
  return extra;
}

bool is_extra(extra_names const &extra, std::string_view name)
{
  if (extra.count <= 0 || name.size() <= extra.prefix.size()) return false;
  if (name.substr(0, extra.prefix.size()) != extra.prefix) return false;
  std::string_view digits = name.substr(extra.prefix.size());
  if (digits[0] == '0' || digits.size() > 18) return false;
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= extra.count;
}

// Calls fn(name) for every known service, in catalogue order.
template <typename Fn>
void for_each_known(Fn fn)
{
  std::string known;
  read_file(state_dir + "/known", known);
  std::string_view rest = known;
  std::string_view line;
  while (take_line(rest, line)) {
    if (!line.empty()) fn(line);
  }
  extra_names extra = read_extra();
  for (long i = 1; i <= extra.count; ++i) fn(extra.prefix + std::to_string(i));
}

bool is_known(std::string_view name)
{
  // Flag files are named after the service, so such names cannot be kept.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return false;
  }
  if (is_extra(read_extra(), name)) return true;
  std::string known;
  read_file(state_dir + "/known", known);
  std::string_view rest = known;
  std::string_view line;
  while (take_line(rest, line)) {
    if (line == name) return true;
  }
  return false;
}

std::string flag_path(char const *flag, std::string_view name)
{
  return state_dir + "/" + flag + "/" + std::string(name);
}

bool has_flag(char const *flag, std::string_view name) { return exists(flag_path(flag, name)); }

void set_flag(char const *flag, std::string_view name, bool on)
{
  std::string path = flag_path(flag, name);
  if (!on) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      fatal("unable to remove " + path + ": " + std::strerror(errno));
    }
    return;
  }
  mkdir((state_dir + "/" + flag).c_str(), 0755);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fatal("unable to create " + path + ": " + std::strerror(errno));
  close(fd);
}

void listall()
{
  std::string known;
  read_file(state_dir + "/known", known);
  put(1, known);
  extra_names extra = read_extra();
  // The extra names start on a line of their own.
  if (extra.count > 0 && !known.empty() && known.back() != '\n') put(1, "\n");
  std::string chunk;
  chunk.reserve(1 << 20);
  for (long i = 1; i <= extra.count; ++i) {
    chunk += extra.prefix;
    chunk += std::to_string(i);
    chunk += '\n';
    if (chunk.size() >= (1 << 20) - 64) {
      put(1, chunk);
      chunk.clear();
    }
  }
  put(1, chunk);
}

void listforecast()
{
  std::string listing;
  for_each_known([&listing](std::string_view name) {
    std::string unit = std::string(name) + ".service";
    // Tab stops every eight columns: the state starts in column 32, under
    // the front end's header, or one tab further for a long name.
    size_t tabs = unit.size() >= 32 ? 1 : 4 - unit.size() / 8;
    listing += unit;
    listing.append(tabs, '\t');
    if (has_flag("masked", name)) {
      listing += "masked\n";
    } else if (has_flag("enabled", name)) {
      listing += "enabled\n";
    } else {
      listing += "disabled\n";
    }
  });
  put(1, listing);
}

void need_units(int argc, char **argv, int min, int max)
{
  int units = argc - 2;
  if (units < min || units > max) usage(std::string(argv[1]) + ": wrong number of arguments");
}

// Every unit must be known, and for some subcommands not masked, before
// anything changes.
void check_units(int argc, char **argv, bool refuse_masked)
{
  for (int i = 2; i < argc; ++i) {
    if (!is_known(argv[i])) die(1, "fatal", std::string("unknown service: ") + argv[i]);
    if (refuse_masked && has_flag("masked", argv[i])) {
      die(1, "fatal", std::string("service is masked: ") + argv[i]);
    }
  }
}

int answer_listall(int, char **)
{
  listall();
  return 0;
}

int answer_listforecast(int, char **)
{
  listforecast();
  return 0;
}

int answer_compile(int, char **) { return exists(state_dir + "/boot-transition") ? 111 : 0; }

int answer_isup(int, char **argv)
{
  if (!is_known(argv[2])) return 1;
  return has_flag("up", argv[2]) ? 0 : 3;
}

int answer_isenabled(int, char **argv)
{
  if (!is_known(argv[2])) return 2;
  return has_flag("enabled", argv[2]) && !has_flag("masked", argv[2]) ? 0 : 1;
}

// Only a service that is up can be reloaded; 2 asks for a restart.
int answer_reload(int argc, char **argv)
{
  check_units(argc, argv, false);
  for (int i = 2; i < argc; ++i) {
    if (!has_flag("up", argv[i])) return 2;
  }
  return 0;
}

// A subcommand with an answer of its own: its word, how many units it takes,
// and its answer.
struct subcommand {
  std::string_view word;
  int min_units = 0;
  int max_units = 0;
  int (*answer)(int argc, char **argv) = nullptr;
};

int const any_number = 1 << 30;

subcommand const subcommands[] = {
    {"listall", 0, 0, answer_listall},
    {"listforecast", 0, 0, answer_listforecast},
    {"compile", 0, 0, answer_compile},
    {"update", 0, 0, answer_compile},
    {"isup", 1, 1, answer_isup},
    {"isenabled", 1, 1, answer_isenabled},
    {"reload", 1, any_number, answer_reload},
};

// A subcommand that sets or clears a flag on each of its one or more units,
// and answers 0.
struct flag_change {
  std::string_view word;
  char const *flag = nullptr;
  bool on = false;
  bool refuse_masked = false;
};

flag_change const flag_changes[] = {
    {.word = "start", .flag = "up", .on = true, .refuse_masked = true},
    {.word = "restart", .flag = "up", .on = true, .refuse_masked = true},
    {.word = "stop", .flag = "up", .on = false, .refuse_masked = false},
    {.word = "enable", .flag = "enabled", .on = true, .refuse_masked = true},
    {.word = "disable", .flag = "enabled", .on = false, .refuse_masked = false},
    {.word = "mask", .flag = "masked", .on = true, .refuse_masked = false},
    {.word = "unmask", .flag = "masked", .on = false, .refuse_masked = false},
};

int answer_change(int argc, char **argv, flag_change const &change)
{
  check_units(argc, argv, change.refuse_masked);
  for (int i = 2; i < argc; ++i) set_flag(change.flag, argv[i], change.on);
  return 0;
}

int dispatch(int argc, char **argv)
{
  std::string_view word = argv[1];
  for (subcommand const &sub : subcommands) {
    if (sub.word != word) continue;
    need_units(argc, argv, sub.min_units, sub.max_units);
    return sub.answer(argc, argv);
  }
  for (flag_change const &change : flag_changes) {
    if (change.word != word) continue;
    need_units(argc, argv, 1, any_number);
    return answer_change(argc, argv, change);
  }
  usage("unknown subcommand: " + std::string(word));
}

}  // namespace

int main(int argc, char **argv)
{
  plug_standard_fds();
  char const *dir = std::getenv("KC_TOLVEX_STATE");
  if (!dir || !*dir) fatal("KC_TOLVEX_STATE is not set");
  state_dir = dir;
  log_call(argc, argv);
  if (argc < 2) usage("tolvex subcommand [unit...]");
  run_faults(argv[1], argc, argv);
  return dispatch(argc, argv);
}
