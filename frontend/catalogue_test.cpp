// The catalogue: the split of listall output into names, and its collection
// from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <skalibs/stralloc.h>
}

#include "catalogue.hpp"

namespace
{

// Splits text in a heap block of exactly len + 1 bytes, into exactly the
// slots the bound promises, so that the sanitizer sees any overrun.
std::vector<std::string> split(std::string const &text)
{
  std::unique_ptr<char[]> data(new char[text.size() + 1]);
  memcpy(data.get(), text.data(), text.size());
  size_t slot_count = catalogue_slot_count(text.size());
  std::unique_ptr<char const *[]> entries(new char const *[slot_count]);
  size_t count = catalogue_split(data.get(), text.size(), entries.get());
  EXPECT_LT(count, slot_count);
  EXPECT_EQ(entries[count], nullptr);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    // Names point into the collected bytes, they are not copies.
    EXPECT_GE(entries[i], data.get());
    EXPECT_LT(entries[i], data.get() + text.size());
    names.emplace_back(entries[i]);
  }
  return names;
}

TEST(CatalogueSplit, OneNamePerNonEmptyLine)
{
  using names = std::vector<std::string>;
  struct split_case {
    std::string text;
    names expected;
  } const cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"\n", {}},
      {"\n\n\n", {}},
      {"a\n\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"\na\n", {"a"}},
      {"a\na\n", {"a", "a"}},
      {"tab\t\ncr\r\n blank \n", {"tab\t", "cr\r", " blank "}},
      // The densest text the slot bound allows, with and without newline.
      {"a\nb\nc", {"a", "b", "c"}},
      {"a\nb\nc\n", {"a", "b", "c"}},
      // A line holding a NUL byte is no name, wherever the NUL is.
      {std::string("x\0y\nz", 5), {"z"}},
      {std::string("\0\na\n\0", 5), {"a"}},
      {std::string("a\nb\0", 4), {"a"}},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(split(c.text), c.expected);
  }
}

// Collects what a child writes into a pipe, in small uneven pieces with
// pauses between them.
std::string collect_from_writer(std::string const &text, int pause_us)
{
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    for (size_t at = 0; at < text.size();) {
      size_t piece = std::min<size_t>(text.size() - at, 1000 + at % 777);
      if (write(fds[1], text.data() + at, piece) != static_cast<ssize_t>(piece)) _exit(1);
      at += piece;
      if (pause_us) usleep(pause_us);
    }
    _exit(0);
  }
  close(fds[1]);
  stralloc output = STRALLOC_ZERO;
  catalogue_collect(fds[0], &output);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_GT(output.a, output.len);  // room for the terminating NUL
  std::string collected(output.s ? output.s : "", output.len);
  stralloc_free(&output);
  return collected;
}

std::string many_names(int count)
{
  std::string text;
  for (int i = 0; i < count; ++i) text += "service-" + std::to_string(i) + "\n";
  return text;
}

TEST(CatalogueCollect, JoinsChunksBeyondOneRead)
{
  std::string text = many_names(3000);  // about 40 KiB
  text += "last-without-newline";
  ASSERT_EQ(collect_from_writer(text, 0), text);
  std::vector<std::string> names = split(text);
  ASSERT_EQ(names.size(), 3001u);
  EXPECT_EQ(names[0], "service-0");
  EXPECT_EQ(names[2999], "service-2999");
  EXPECT_EQ(names[3000], "last-without-newline");
}

volatile sig_atomic_t alarms_seen = 0;
void count_alarm(int) { alarms_seen = alarms_seen + 1; }

TEST(CatalogueCollect, RetriesReadsInterruptedBySignals)
{
  struct sigaction action = {};
  action.sa_handler = count_alarm;  // no SA_RESTART: blocked reads fail with EINTR
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  struct itimerval every_ms = {{0, 1000}, {0, 1000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_ms, nullptr), 0);
  alarms_seen = 0;

  std::string text = many_names(2000);
  std::string collected = collect_from_writer(text, 3000);

  struct itimerval stop = {};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GT(alarms_seen, 0);
  EXPECT_EQ(collected, text);
}

TEST(CatalogueCollectDeathTest, FailedReadIsFatal)
{
  int directory = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  stralloc output = STRALLOC_ZERO;
  EXPECT_EXIT(catalogue_collect(directory, &output), testing::ExitedWithCode(111),
              "^pellworth: fatal: unable to read tolvex listall output: Is a directory\n$");
  close(directory);
}

}  // namespace
