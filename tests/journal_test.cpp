// End-to-end tests of the journal stub.
#include <gtest/gtest.h>

#include "process.hpp"

namespace
{

TEST(Fennick, LogsTheCallWithArgumentsUnquoted)
{
  struct log_case {
    std::vector<std::string> args;
    std::string err;
  };
  log_case const cases[] = {
      {{}, "fennick: info: call to quillet\n"},
      {{"-u", "foo", "-n"}, "fennick: info: call to quillet -u foo -n\n"},
      {{"a", "", "b"}, "fennick: info: call to quillet a  b\n"},
      {{"a", ""}, "fennick: info: call to quillet a \n"},
      {{"two\nlines", "'q'"}, "fennick: info: call to quillet two\nlines 'q'\n"},
  };
  for (auto const &c : cases) {
    std::vector<std::string> argv = {kc::program_path("fennick")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    kc::run_result r = kc::run(argv);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Fennick, LongArgumentIsWrittenWhole)
{
  std::string long_arg(100000, 'x');
  kc::run_result r = kc::run({kc::program_path("fennick"), long_arg});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "fennick: info: call to quillet " + long_arg + "\n");
}

// Standard error closed, or a pipe whose reader went away (a log reader that
// exited) while SIGPIPE is at its default: the line is lost, the call still
// succeeds, also when the line takes more than one write.
TEST(Fennick, SucceedsWhenStandardErrorCannotBeWritten)
{
  for (kc::stream err : {kc::stream::closed, kc::stream::broken}) {
    for (std::string arg : {std::string("a"), std::string(10000, 'x')}) {
      kc::run_options options;
      options.err = err;
      kc::run_result r = kc::run({kc::program_path("fennick"), arg, "b"}, options);
      SCOPED_TRACE((err == kc::stream::closed ? "closed, " : "broken pipe, ") +
                   std::to_string(arg.size()) + "-byte argument");
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
