// The PATH search of the chain loaders, compiled into the test. Its
// candidate buffer is given internal linkage here, so that a sanitizer build
// puts a red zone after it and a write one byte past it fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <skalibs/buffer.h>
#include <skalibs/config.h>
#include <skalibs/strerr.h>
}

namespace
{
#include "chain_exec.hpp"

// Searches path for true and ends the process: with 0 when /usr/bin/true
// ran, else with the error the search returned.
[[noreturn]] void search_for_true(std::string const &path)
{
  setenv("PATH", path.c_str(), 1);
  char const *const argv[] = {"true", nullptr};
  _exit(chain_exec_search("true", argv));
}

// Each PATH is searched for true in a child; the child ends with 0 when
// /usr/bin/true ran, else with the error the search returned.
TEST(ChainExec, CandidatesAtTheLengthBound)
{
  struct search_case {
    std::string path;
    int status;
  };
  // An element of 4,091 bytes makes a candidate for "true" of exactly
  // PATH_MAX bytes, the terminating null one past the buffer: passed over
  // untried. One byte shorter, it is tried and missing.
  std::string const at_bound = "/" + std::string(PATH_MAX - 6, 'p');
  std::string const below_bound = "/" + std::string(PATH_MAX - 7, 'p');
  search_case const cases[] = {
      {at_bound + ":/usr/bin", 0},
      {below_bound + ":/usr/bin", 0},
      {at_bound, ENOENT},
      {at_bound + ":" + below_bound, ENOENT},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(std::to_string(c.path.size()) + " bytes of PATH");
    EXPECT_EXIT(search_for_true(c.path), testing::ExitedWithCode(c.status), "");
  }
}

}  // namespace
