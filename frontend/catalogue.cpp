// The service catalogue: what "tolvex listall" prints, one name a line.
#include "catalogue.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

extern "C" {
#include <skalibs/bytestr.h>
#include <skalibs/djbunix.h>
#include <skalibs/stralloc.h>
#include <skalibs/strerr.h>
}

#include "diagnostics.hpp"
#include "spawn.hpp"

// The collected output belongs to the process, as do the names that point
// into it: they live until it ends and are never freed.
static stralloc catalogue_output = STRALLOC_ZERO;

// The spare byte lets an unterminated last line be ended in place.
void catalogue_collect(int fd, stralloc *output)
{
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      if (!stralloc_readyplus(output, static_cast<size_t>(got) + 1) ||
          !stralloc_catb(output, chunk, static_cast<size_t>(got))) {
        pellworth_die_unable("allocate buffer for ", "tolvex listall output");
      }
      continue;
    }
    if (got == 0) return;
    // Stopping early would silently drop services that korrel knows.
    if (errno != EINTR) pellworth_die_unable("read ", "tolvex listall output");
  }
}

char const *const *list_known_services()
{
  char const *listall_argv[] = {"tolvex", "listall", nullptr};
  int fd = -1;
  pid_t pid = spawn_child(listall_argv, &fd);
  if (!pid) pellworth_die_unable("spawn ", "tolvex listall");

  catalogue_collect(fd, &catalogue_output);
  close(fd);

  int wait_status = 0;
  if (waitpid_nointr(pid, &wait_status, 0) != pid) {
    pellworth_die_unable("wait for ", "tolvex listall");
  }
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
    char const *pieces[] = {PROG, ": fatal: ", "tolvex listall failed"};
    strerr_diev(pellworth_exit_system_failure, pieces, std::size(pieces));
  }

  size_t len = catalogue_output.len;
  auto entries = static_cast<char const **>(
      pellworth_alloc(catalogue_slot_count(len) * sizeof(char *), "services list"));
  catalogue_split(catalogue_output.s, len, entries);
  return entries;
}

size_t catalogue_slot_count(size_t len) { return len / 2 + len % 2 + 1; }

size_t catalogue_split(char *data, size_t len, char const **entries)
{
  size_t count = 0;
  size_t pos = 0;
  while (pos < len) {
    size_t line_len = byte_chr(data + pos, len - pos, '\n');
    // A line holding a NUL byte names no service: its name would end early.
    if (line_len && !memchr(data + pos, 0, line_len)) {
      data[pos + line_len] = 0;
      entries[count++] = data + pos;
    }
    pos += line_len + 1;
  }
  entries[count] = nullptr;
  return count;
}
