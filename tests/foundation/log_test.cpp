// The stderr sink writes in blocks; captures still see every line at once, and nothing is lost at
// exit or on a fatal signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fnd/log.h"
#include "fnd/runloop.h"
#include "fnd_test_util.h"
#include "stderr_to_file.h"
#include "log_capture.h"

using fndtest::StderrToFile;

namespace {

TEST(LogSink, StderrLinesGoOutAtTheEndOfARunLoopTurnInOrder) {
  fndtest::TempDir dir;
  StderrToFile err(dir / "stderr");
  fnd::log("first line\n");
  fnd::log("second line without newline");
  fnd::logf("third %d\n", 3);
  EXPECT_EQ(err.text(), "") << "each line was written on its own";
  fnd::RunLoop::main().runOnce();
  EXPECT_EQ(err.text(), "first line\nsecond line without newline\nthird 3\n");
  fnd::RunLoop::main().runOnce();  // an empty turn writes nothing more
  EXPECT_EQ(err.text(), "first line\nsecond line without newline\nthird 3\n");
}

TEST(LogSink, AFullBlockIsWrittenAtOnceAndLinesStayWhole) {
  fndtest::TempDir dir;
  StderrToFile err(dir / "stderr");
  std::string expected;
  // Larger than a block (log() cuts long values, so it goes to the sink directly): goes out by
  // itself, in order.
  const std::string huge(200 * 1024, 'x');
  for (int i = 0; i < 20000; ++i) {
    std::string line = "row " + std::to_string(i) + " of the list\n";
    if (i == 7000) {
      line = huge;
      fnd::logToStandardError(line);
    } else {
      fnd::log(line);
    }
    expected += line;
    if (i == 7000) expected += "\n";
  }
  const std::string before = err.text();
  EXPECT_FALSE(before.empty()) << "a full block waits for nobody";
  EXPECT_EQ(expected.compare(0, before.size(), before), 0) << "what went out early is a whole prefix";
  if (!before.empty()) {
    EXPECT_EQ(before.back(), '\n');
  }
  fnd::flushLog();
  EXPECT_EQ(err.text(), expected);
}

TEST(LogSink, CapturesSeeEveryLineAtOnce) {
  fndtest::TempDir dir;
  StderrToFile err(dir / "stderr");
  {
    qvtest::LogCapture cap;
    fnd::log("captured line\n");
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"captured line\n"}));
  }
  fnd::flushLog();
  EXPECT_EQ(err.text(), "") << "a captured line does not also reach stderr";
}

using LogSinkDeathTest = ::testing::Test;

TEST_F(LogSinkDeathTest, BufferedLinesSurviveExitAndFatalSignals) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fnd::log("said before exit\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "said before exit\n");
  EXPECT_DEATH(
      {
        fnd::log("said before abort\n");
        std::abort();
      },
      "said before abort\n");
  EXPECT_EXIT(
      {
        fnd::log("said before SIGTERM\n");
        ::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "said before SIGTERM\n");
}

}  // namespace
