// The catalogue collection over listall output that arrives in pieces of
// arbitrary sizes. The pieces go through a pipe in packet mode, so every
// read returns exactly one piece, whatever the timing; the collected bytes
// must be the pieces joined, with the spare byte after them, and their split
// the plain split of the joined text.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <skalibs/stralloc.h>
}

#include "catalogue.hpp"
#include "fuzz_support.hpp"

// A pipe that holds this many pieces at once, so that all of them can be
// written before the collection reads them to the end.
static size_t fuzz_open_pipe(int fds[2])
{
  if (pipe2(fds, O_DIRECT | O_CLOEXEC) != 0) abort();
  if (fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) < 0) return 16;
  return 256;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz_silence_diagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  int fds[2];
  size_t capacity = fuzz_open_pipe(fds);
  FuzzedDataProvider provider(data, size);
  std::string sent;
  for (size_t pieces = 0; provider.remaining_bytes() && pieces < capacity; ++pieces) {
    // Mostly small pieces, so that lines straddle many reads; some as large
    // as one read takes.
    size_t want = provider.ConsumeBool() ? provider.ConsumeIntegralInRange<size_t>(1, PIPE_BUF)
                                         : provider.ConsumeIntegralInRange<size_t>(1, 64);
    std::string piece = provider.ConsumeBytesAsString(want);
    if (piece.empty()) break;
    if (write(fds[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) abort();
    sent += piece;
  }
  close(fds[1]);

  stralloc output = STRALLOC_ZERO;
  catalogue_collect(fds[0], &output);
  close(fds[0]);
  if (output.len != sent.size()) abort();
  if (output.len && (output.a <= output.len || memcmp(output.s, sent.data(), sent.size()) != 0)) {
    abort();
  }
  fuzz_check_catalogue_split(output.s, sent);
  stralloc_free(&output);
  return 0;
}
