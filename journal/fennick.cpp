// fennick: answers calls meant for the journal command quillet by logging
// the call with its arguments on standard error, and succeeds.
#include <climits>
#include <csignal>

extern "C" {
#include <skalibs/buffer.h>
#include <skalibs/strerr.h>
}

// Fixed, not taken from argv[0]: called as quillet, the line still names the
// program that answered, and logs are matched by that name.
char const *PROG = "fennick";

// Standard error's buffer holds a whole line of PIPE_BUF bytes (a circular
// buffer keeps one byte free), so a line up to that size leaves in one
// write, which a pipe shared with other writers keeps whole.
static char fennick_stderr_storage[PIPE_BUF + 1];

int main(int argc, char const *const *argv)
{
  buffer_init(buffer_2, &buffer_write, 2, fennick_stderr_storage, sizeof fennick_stderr_storage);
  // A standard error whose reader went away must not end the call: the write
  // fails instead, and is ignored. Setting a disposition installs no
  // handler.
  signal(SIGPIPE, SIG_IGN);
  // Write results are ignored on purpose: the call always succeeds.
  buffer_puts(buffer_2, PROG);
  buffer_puts(buffer_2, ": info: call to quillet");
  for (int arg_index = 1; arg_index < argc; ++arg_index) {
    buffer_puts(buffer_2, " ");
    buffer_puts(buffer_2, argv[arg_index]);
  }
  buffer_putsflush(buffer_2, "\n");
  return 0;
}
